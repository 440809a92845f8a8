// CGen6_0ChannelParallelShaderDecomposer: the math of render core 8. Every math function is one
// native MATH instruction; MATH cannot swizzle, so a source that is not plain is first moved onto
// itself with its swizzle and modifiers. Rounding, minimum, maximum, LRP and multiply-add are single
// native instructions carrying their modifiers. At register width 2 every math instruction is
// bracketed by joins and splits of the registers it reads and writes. The factories the inherited
// handlers call make real moves here.
#include "GHAL3D/decomposer/Gen6ChannelParallelShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"

#include <initializer_list>

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// The float constants are IEEE single-precision bit patterns because they are stored as raw bits
// in an instruction's immediate, or passed that way to the compare in the cosine fix-up. Writing a
// plain integer 1 for 1.0 would give the hardware a tiny denormal instead.
constexpr uint32_t kLog2E = 0x3FB8AA3Bu;      // log2(e)
constexpr uint32_t kLn2 = 0x3F317218u;        // ln(2)
constexpr uint32_t kHalfPi = 0x3FC90FDBu;     // pi / 2
constexpr uint32_t kOne = 0x3F800000u;        // 1.0
constexpr uint32_t kSmallAngle = 0x39800000u; // 2^-12
// Byte and bit position handed to IsWorkaroundSet. When the bit is set, POW is built from a
// logarithm, a multiply and an exponential instead of the single FPOW.
constexpr uint32_t kPowerWorkaroundByte = 23, kPowerWorkaroundBit = 6;
// Position of the bit that makes SINCOS follow its cosine with a compare and an overwrite for each
// written component.
constexpr uint32_t kCosineWorkaroundByte = 23, kCosineWorkaroundBit = 4;
// Number of destination registers of the native arc instruction, the same at either register
// width. It sizes the parts array and is checked against the created instruction before the
// destination is filled in.
constexpr unsigned int kArcDestinationSize = 10;

bool IsPlain(const SShaderSourceRegisterToken& source)
{
    return !source.GetNegate() && !source.GetAbsolute() && source.GetSwizzle().IsIdentity();
}

// False for a predicated write as well as a partial one, since either can leave old components in
// the destination. Handlers that load by hand use it to decide whether the old destination must be
// read first, because what they store at the end may cover more than was computed.
bool IsCompleteWrite(const CShaderInstruction& instruction, unsigned int destination)
{
    return !IsPredicated(instruction) && WriteMask(instruction, destination) == kAll;
}

// Compares file and register number but not the write masks, so sincos with r0.x and r0.y as
// destinations counts as one register. Precondition: the instruction has two destinations.
bool SameRegister(const CShaderInstruction& instruction)
{
    const SShaderDestinationRegisterToken& d0 = instruction.GetDestinationRegister(0);
    const SShaderDestinationRegisterToken& d1 = instruction.GetDestinationRegister(1);
    return d0.GetFile() == d1.GetFile() && d0.GetRegister() == d1.GetRegister();
}

} // namespace

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateMathInstruction(GEN4_CPIL_OPCODE opcode,
                                                                     unsigned int executionSize,
                                                                     unsigned int destinationSize,
                                                                     bool predicated,
                                                                     CGen4CPALUInstruction*& out)
{
    return CGen4CPALUInstruction::Create(GetPlatform(), opcode, executionSize, destinationSize, predicated,
                                         out);
}

// There is no predicate parameter: the move is created unpredicated. A handler in this file that
// needs a predicated move goes through NewMathStep instead.
RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateMoveInstruction(GEN4_CPIL_OPCODE opcode,
                                                                     unsigned int executionSize,
                                                                     unsigned int destinationSize,
                                                                     CGen4CPALUInstruction*& out)
{
    return CGen4CPALUInstruction::Create(GetPlatform(), opcode, executionSize, destinationSize, false, out);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateFMADInstruction(unsigned int executionSize,
                                                                     unsigned int destinationSize,
                                                                     bool predicated,
                                                                     CGen4CPALUInstruction*& out)
{
    return CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMAD, executionSize, destinationSize,
                                         predicated, out);
}

// Builders.

RETVAL CGen6_0ChannelParallelShaderDecomposer::NewMathStep(GEN4_CPIL_OPCODE opcode, unsigned int size,
                                                           bool predicated, bool flagBit,
                                                           const CShaderInstruction& instruction,
                                                           CGen4CPALUInstruction*& out)
{
    // The step is only created here, not added to the list. Until it is passed to AddToList the
    // caller owns it and has to release it on an early exit. After AddToList the handlers no
    // longer touch it, even when adding failed.
    const RETVAL result =
        CGen4CPALUInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), size, predicated, out);
    if (Succeeded(result) && out != nullptr)
    {
        // With flagBit false the step gets the neutral initial flags. Handlers pass false for
        // moves and intermediate values and true for most steps that produce the instruction's own
        // result.
        out->m_Flags = flagBit ? FlagBit(instruction) : g_cInitGen4LIRInstructionFlags;
        if (predicated)
        {
            SetPredicate(*out, instruction, F(0));
        }
    }
    // A creation that reports success but yields no object is turned into a failure, so callers
    // may dereference the pointer after checking the result alone.
    return Succeeded(result) && out == nullptr ? RETVAL_FAILURE : result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::PrepareMathSource(const CShaderInstruction& instruction,
                                                                 unsigned int source, bool integer,
                                                                 CGen4LIRInstructionList* list)
{
    // The operand is rewritten in its own register, so that a math instruction can read S(source,
    // 0) with no swizzle or modifier. Call it once per source: for -r.yxzw holding (1, 2, 3, 4)
    // the move leaves (-2, -1, -3, -4), and a second call would swizzle and negate again and give
    // back (1, 2, 3, 4).
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    // Where the loader applied the modifiers only the swizzle is left to move.
    const bool loaded = integer && IsIntegerSourceWorkaroundRequired(instruction, source);
    const bool negate = !loaded && token.GetNegate();
    const bool absolute = !loaded && token.GetAbsolute();
    // A plain operand costs no instruction, because the loaded register already holds what the
    // math instruction has to read.
    if (!negate && !absolute && token.GetSwizzle().IsIdentity())
    {
        return RETVAL_SUCCESS;
    }
    CGen4CPALUInstruction* move = nullptr;
    // The move's type decides what negation means. A float negate flips only the top bit, so an
    // integer 5 becomes -5 only through the integer move.
    RETVAL result =
        NewMathStep(integer ? GEN4_CPIL_IMOV : GEN4_CPIL_FMOV, 1, false, false, instruction, move);
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*move, 0, S(source, 0), kAll);
    SetSource(*move, 0, S(source, 0), token.GetSwizzle().Value, negate, absolute);
    return AddToList(move, list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::PrepareScalarSource(const CShaderInstruction& instruction,
                                                                   CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(0);
    const uint32_t swizzle = ReplicatedXSwizzle(instruction);
    if (!token.GetNegate() && !token.GetAbsolute() && token.GetSwizzle().Value == swizzle)
    {
        return RETVAL_SUCCESS;
    }
    CGen4CPALUInstruction* move = nullptr;
    RETVAL result = NewMathStep(GEN4_CPIL_FMOV, 1, false, false, instruction, move);
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*move, 0, S(0, 0), kAll);
    SetSource(*move, 0, S(0, 0), swizzle, token.GetNegate(), token.GetAbsolute());
    return AddToList(move, list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::JoinGroup(const uint32_t* parts, bool init,
                                                         CGen4LIRInstructionList* list)
{
    // At width 1 a group is a single register and there is nothing to join, so callers can call
    // this unconditionally.
    const unsigned int n = Width();
    if (n < 2)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL result = RETVAL_SUCCESS;
    // Part 0 is never initialised here, because it is the part the handlers load and compute in.
    // At width 2 with init set, one initialisation is emitted for parts[1] and then the join; with
    // init clear the loop does not run at all.
    for (unsigned int p = 1; p < n && init && Succeeded(result); ++p)
    {
        result = EmitInit(parts[p], list);
    }
    return Succeeded(result) ? EmitJoinParts(parts, n, list) : result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::SplitGroup(const uint32_t* parts,
                                                          CGen4LIRInstructionList* list)
{
    // Counterpart of JoinGroup with the same width rule. Once a group has been split, its part 0
    // can again be used by the steps of size 1, such as scaling multiplies, moves and stores.
    return Width() < 2 ? RETVAL_SUCCESS : EmitSplitParts(parts, Width(), list);
}

CGen6_0ChannelParallelShaderDecomposer::SGroup
CGen6_0ChannelParallelShaderDecomposer::SourceGroup(unsigned int slot) const
{
    SGroup group;
    // Fills at most two entries. At width 1 only parts[0] is set, which is enough because
    // JoinGroup and SplitGroup return before looking at the array.
    for (unsigned int p = 0; p < Width() && p < 2; ++p)
    {
        group.parts[p] = S(slot, p);
    }
    return group;
}

CGen6_0ChannelParallelShaderDecomposer::SGroup
CGen6_0ChannelParallelShaderDecomposer::ResultGroup(unsigned int destination) const
{
    SGroup group;
    // Same bounds as SourceGroup, but over the parts of a destination register.
    for (unsigned int p = 0; p < Width() && p < 2; ++p)
    {
        group.parts[p] = D(destination, p);
    }
    return group;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::LoadMathFrame(const CShaderInstruction& instruction,
                                                             unsigned int sources,
                                                             CGen4LIRInstructionList* list)
{
    // Loads for one destination, using its write mask as the component mask. Handlers with two
    // destinations cannot use this, since they need the union of both masks, and the inverse
    // trigonometry does its own loads because it fetches the predicate later.
    return LoadFrame(instruction, sources, WriteMask(instruction), true, list);
}

// The router and its handlers.

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeMathInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    switch (instruction.GetOpcode())
    {
    // All three go to one handler because asin is derived from acos, and atan differs only in the
    // native opcode.
    case SHADER_OPCODE_ACOS:
    case SHADER_OPCODE_ASIN:
    case SHADER_OPCODE_ATAN:
        return DecomposeMathInvTrigSIMDInstruction(instruction, list);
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
    // SCS and SINCOS both need a sine and a cosine but differ in shape: SCS packs them into x and
    // y of one destination, while SINCOS writes whole vectors to two destinations.
    case SHADER_OPCODE_SCS:
        return DecomposeMathFSINCOSInstruction(instruction, list);
    case SHADER_OPCODE_SINCOS:
        return DecomposeMathUnaryTwoLValueInstruction(instruction, list);
    case SHADER_OPCODE_TAN:
        return DecomposeMathUnaryFTANInstruction(instruction, list);
    // One shader instruction yields both quotient and remainder, so these have two destinations as
    // well.
    case SHADER_OPCODE_IDIV:
    case SHADER_OPCODE_UDIV:
        return DecomposeMathBinaryTwoLValueInstruction(instruction, list);
    default:
        // An opcode with no case fails before anything has been added to the list.
        return RETVAL_FAILURE;
    }
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeMathUnarySIMDInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const unsigned int opcode = instruction.GetOpcode();
    GEN4_CPIL_OPCODE math = GEN4_CPIL_FCOS;
    switch (opcode)
    {
    case SHADER_OPCODE_COS:
        math = GEN4_CPIL_FCOS;
        break;
    case SHADER_OPCODE_EXP2:
    // The native exponential is base 2, so both opcodes share it. EXP differs only in having its
    // argument multiplied by log2(e) beforehand.
    case SHADER_OPCODE_EXP:
        math = GEN4_CPIL_FEXP;
        break;
    case SHADER_OPCODE_LOG2:
    // The native logarithm is base 2 too. LN is corrected after the math instruction by a multiply
    // with ln(2).
    case SHADER_OPCODE_LN:
        math = GEN4_CPIL_FLOG;
        break;
    case SHADER_OPCODE_RCP:
        math = GEN4_CPIL_FRCP;
        break;
    case SHADER_OPCODE_RSQ:
        math = GEN4_CPIL_FRSQ;
        break;
    case SHADER_OPCODE_SIN:
        math = GEN4_CPIL_FSIN;
        break;
    case SHADER_OPCODE_SQRT:
        math = GEN4_CPIL_FSQRT;
        break;
    default:
        return RETVAL_FAILURE;
    }
    const bool predicated = IsPredicated(instruction);
    const unsigned int n = Width();
    const SGroup s0 = SourceGroup(0);
    const SGroup r0 = ResultGroup(0);
    RETVAL result = LoadMathFrame(instruction, 1, list);
    if (Succeeded(result) && opcode == SHADER_OPCODE_EXP)
    {
        // e^x = 2^(x log2 e).
        CGen4CPALUInstruction* scale = nullptr;
        // Scaling comes before the swizzle and modifiers are applied, which is harmless because
        // the factor is positive and the same for every component. For |x| with x = -2 the scaled
        // value is about -2.885 and its magnitude 2.885, the same as 2 times 1.4427.
        result = NewMathStep(GEN4_CPIL_FMUL_I, 1, false, false, instruction, scale);
        if (Succeeded(result))
        {
            SetDest(*scale, 0, S(0, 0), kAll);
            SetSource(*scale, 0, S(0, 0));
            scale->m_pImmediates[0] = kLog2E;
            result = AddToList(scale, list);
        }
    }
    CGen4CPALUInstruction* alu = nullptr;
    if (Succeeded(result))
    {
        // The math step is created before the source is prepared and the result joined, so a
        // failure in either of those leaves it outside the list and it has to be released below.
        result = NewMathStep(math, n, predicated, true, instruction, alu);
    }
    if (Succeeded(result))
    {
        result = PrepareMathSource(instruction, 0, false, list);
    }
    if (Succeeded(result))
    {
        result = JoinGroup(r0.parts, false, list);
    }
    if (!Succeeded(result))
    {
        if (alu != nullptr)
        {
            alu->Release();
        }
        return result;
    }
    // The destination takes the whole group, so at width 2 one math instruction writes both parts.
    // The write mask keeps unwritten components as they were.
    SetDest(*alu, 0, r0.parts, WriteMask(instruction));
    SetSource(*alu, 0, S(0, 0));
    // For LN the clamp must wait for the final product. ln 8 is about 2.079 and saturates to 1,
    // but clamping log2 8 = 3 to 1 first would give 0.693.
    alu->SetDestinationSaturate(0, opcode != SHADER_OPCODE_LN && Saturate(instruction));
    result = AddToList(alu, list);
    if (Succeeded(result))
    {
        result = SplitGroup(s0.parts, list);
    }
    if (Succeeded(result))
    {
        // The result has to be split before the LN multiply and the store, which address D(0, 0)
        // as a separate register.
        result = SplitGroup(r0.parts, list);
    }
    if (Succeeded(result) && opcode == SHADER_OPCODE_LN)
    {
        // ln x = log2(x) ln 2, saturated on the product.
        CGen4CPALUInstruction* scale = nullptr;
        // Uses the same predicate and write mask as the logarithm. Without them, components the
        // logarithm left alone would have their old contents multiplied by ln(2).
        result = NewMathStep(GEN4_CPIL_FMUL_I, 1, predicated, true, instruction, scale);
        if (Succeeded(result))
        {
            SetDest(*scale, 0, D(0, 0), WriteMask(instruction));
            SetSource(*scale, 0, D(0, 0));
            scale->m_pImmediates[0] = kLn2;
            scale->SetDestinationSaturate(0, Saturate(instruction));
            result = AddToList(scale, list);
        }
    }
    // Stores with 0xF whatever the write mask, so D must hold valid values in all four components
    // by now, not just in those written above.
    return Succeeded(result)
               ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
               : result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeMathBinarySIMDInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    const bool predicated = IsPredicated(instruction);
    const bool toPredicate = instruction.GetDestinationRegister(0).GetFile() == SHADER_FILE_PREDICATE;
    const unsigned int n = Width();
    const uint32_t mask = WriteMask(instruction);
    const SGroup r0 = ResultGroup(0);
    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(mask)}, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 1, {uint8_t(mask)}, list);
    }
    // The final store passes 0xF, so for a partial or predicated write the components that are not
    // computed must hold their earlier contents first.
    if (Succeeded(result) && !IsCompleteWrite(instruction, 0))
    {
        result = toPredicate ? LoadPredicateRegister(init, instruction, 0, list)
                             : LoadDestinationRegister(init, instruction, 0, list);
    }
    if (Succeeded(result) && predicated)
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    if (Succeeded(result))
    {
        result = JoinGroup(r0.parts, false, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const auto add = [&](CGen4CPALUInstruction* alu)
    {
        const RETVAL added = AddToList(alu, list);
        return added;
    };
    // Without the workaround bit POW is one native instruction; otherwise it takes the three-step
    // route in the else branch.
    if (!IsWorkaroundSet(kPowerWorkaroundByte, kPowerWorkaroundBit) || opcode != SHADER_OPCODE_POW)
    {
        if (opcode != SHADER_OPCODE_POW)
        {
            return RETVAL_FAILURE;
        }
        CGen4CPALUInstruction* power = nullptr;
        result = NewMathStep(GEN4_CPIL_FPOW, n, predicated, true, instruction, power);
        if (Succeeded(result))
        {
            // FPOW reads both operands as they lie in their registers, so base and exponent each
            // need their swizzle and modifiers moved in first. The step already exists by then and
            // is released if either move fails.
            result = PrepareMathSource(instruction, 0, false, list);
        }
        if (Succeeded(result))
        {
            result = PrepareMathSource(instruction, 1, false, list);
        }
        if (!Succeeded(result))
        {
            if (power != nullptr)
            {
                power->Release();
            }
            return result;
        }
        SetDest(*power, 0, r0.parts, mask);
        SetSource(*power, 0, S(0, 0));
        SetSource(*power, 1, S(1, 0));
        power->SetDestinationSaturate(0, Saturate(instruction));
        result = add(power);
    }
    else
    {
        // x^y = 2^(y log2 x), saturated on the exponential only.
        uint32_t w[2] = {I(0, 0), I(0, 1)};
        result = JoinGroup(w, false, list);
        CGen4CPALUInstruction* log = nullptr;
        if (Succeeded(result))
        {
            result = NewMathStep(GEN4_CPIL_FLOG, n, predicated, true, instruction, log);
        }
        if (Succeeded(result))
        {
            result = PrepareMathSource(instruction, 0, false, list);
            if (!Succeeded(result))
            {
                // The logarithm is not in the list yet, so this handler still owns it here.
                log->Release();
            }
        }
        if (Succeeded(result))
        {
            SetDest(*log, 0, w, mask);
            SetSource(*log, 0, S(0, 0));
            result = add(log);
        }
        if (Succeeded(result))
        {
            // The multiply reads w[0] as a separate register, so the joined temporary must be
            // split first.
            result = SplitGroup(w, list);
        }
        CGen4CPALUInstruction* multiply = nullptr;
        if (Succeeded(result))
        {
            result = NewMathStep(GEN4_CPIL_FMUL, 1, predicated, true, instruction, multiply);
        }
        if (Succeeded(result))
        {
            const SShaderSourceRegisterToken& y = instruction.GetSourceRegister(1);
            // The product overwrites S0, whose base value is no longer needed once the logarithm
            // has been taken, and S0 then feeds the exponential.
            SetDest(*multiply, 0, S(0, 0), mask);
            SetSource(*multiply, 0, w[0]);
            // An ordinary multiply can carry a swizzle and modifiers, unlike a math instruction,
            // so the exponent needs no preparing move on this route.
            SetSource(*multiply, 1, S(1, 0), y.GetSwizzle().Value, y.GetNegate(), y.GetAbsolute());
            result = add(multiply);
        }
        CGen4CPALUInstruction* exp = nullptr;
        if (Succeeded(result))
        {
            result = NewMathStep(GEN4_CPIL_FEXP, n, predicated, true, instruction, exp);
        }
        if (Succeeded(result))
        {
            SetDest(*exp, 0, r0.parts, mask);
            SetSource(*exp, 0, S(0, 0));
            // Saturating the product instead would change the result: 0.5 to the power 3 has the
            // exponent -3, which would clamp to 0 and give 1 rather than 0.125.
            exp->SetDestinationSaturate(0, Saturate(instruction));
            result = add(exp);
        }
    }
    if (Succeeded(result))
    {
        result = SplitGroup(r0.parts, list);
    }
    if (Succeeded(result) && !toPredicate)
    {
        result = StoreDestinationRegister(init, instruction, 0, list, {0xF});
    }
    return result;
}

RETVAL
CGen6_0ChannelParallelShaderDecomposer::DecomposeMathFSINCOSInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    // The mask bits decide which pieces are built: 1 for the cosine in x, 2 for the sine in y, 4
    // and 8 for the constants in z and w. With mask 10 (y and w) no cosine is emitted, and x and z
    // are left alone.
    const uint32_t m = WriteMask(instruction);
    const bool predicated = IsPredicated(instruction);
    const unsigned int n = Width();
    const SGroup s0 = SourceGroup(0);
    const SGroup s1 = SourceGroup(1);
    const SGroup r0 = ResultGroup(0);
    RETVAL result = LoadMathFrame(instruction, 1, list);
    if (Succeeded(result) && (m & 2u) != 0)
    {
        // SCS reads component x only: with y written every component of S0 becomes it, so that the
        // sine's y is sin x.
        result = PrepareScalarSource(instruction, list);
    }
    else if (Succeeded(result) && (m & 1u) != 0)
    {
        // With y not written, only the cosine in x matters. The ordinary swizzle move already puts
        // the right component there, so no replication is needed.
        result = PrepareMathSource(instruction, 0, false, list);
    }
    // x: the cosine (its y, z and w are overwritten below).
    if (Succeeded(result) && (m & 1u) != 0)
    {
        result = JoinGroup(r0.parts, true, list);
        CGen4CPALUInstruction* cosine = nullptr;
        if (Succeeded(result))
        {
            result = NewMathStep(GEN4_CPIL_FCOS, n, predicated, true, instruction, cosine);
        }
        if (Succeeded(result))
        {
            // The cosine is written with the full mask, not just x, so it has to come before the
            // sine move and the constant move. Emitted after them it would replace y, z and w with
            // cosines.
            SetDest(*cosine, 0, r0.parts, m);
            SetSource(*cosine, 0, S(0, 0));
            cosine->SetDestinationSaturate(0, Saturate(instruction));
            result = AddToList(cosine, list);
        }
        if (Succeeded(result))
        {
            result = SplitGroup(r0.parts, list);
        }
    }
    // y: the sine into source slot 1, then moved into y.
    if (Succeeded(result) && (m & 2u) != 0)
    {
        result = JoinGroup(s1.parts, true, list);
        CGen4CPALUInstruction* sine = nullptr;
        if (Succeeded(result))
        {
            result = NewMathStep(GEN4_CPIL_FSIN, n, predicated, true, instruction, sine);
        }
        if (Succeeded(result))
        {
            // The sine uses the full mask too and would destroy the cosine in x if it went
            // straight to D. It goes to slot 1, which is free because SCS has a single source.
            SetDest(*sine, 0, s1.parts, m);
            SetSource(*sine, 0, S(0, 0));
            sine->SetDestinationSaturate(0, Saturate(instruction));
            result = AddToList(sine, list);
        }
        if (Succeeded(result))
        {
            result = SplitGroup(s1.parts, list);
        }
        CGen4CPALUInstruction* move = nullptr;
        if (Succeeded(result))
        {
            result = NewMathStep(GEN4_CPIL_FMOV, 1, predicated, false, instruction, move);
        }
        if (Succeeded(result))
        {
            // The literal mask 2 carries over y alone. The other components of slot 1 hold sines
            // that are not part of the result.
            SetDest(*move, 0, D(0, 0), 2u);
            SetSource(*move, 0, S(1, 0));
            result = AddToList(move, list);
        }
    }
    // S0 is split only if a cosine or sine read it. With just z or w written, neither branch above
    // ran.
    if (Succeeded(result) && (m & 3u) != 0)
    {
        result = SplitGroup(s0.parts, list);
    }
    // z and w: 0.0 and 1.0 from one vector immediate.
    if (Succeeded(result) && (m & 12u) != 0)
    {
        unsigned int packed = 0;
        MakeRestrictedVec4f(0.0f, 0.0f, 0.0f, 1.0f, packed);
        CGen4CPALUInstruction* move = nullptr;
        result = NewMathStep(GEN4_CPIL_VFMOV_I, 1, predicated, false, instruction, move);
        if (Succeeded(result))
        {
            // The mask is cut down to z and w so that the zeros packed for x and y do not
            // overwrite the cosine and sine. For a full write this sets z to 0.0 and w to 1.0.
            SetDest(*move, 0, D(0, 0), m & 12u);
            move->m_pImmediates[0] = packed;
            result = AddToList(move, list);
        }
    }
    return Succeeded(result)
               ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
               : result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeMathUnaryTwoLValueInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    // Destination 0 receives the sine and destination 1 the cosine, each with its own write mask
    // and saturation.
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const bool predicated = IsPredicated(instruction);
    const bool same = SameRegister(instruction);
    const unsigned int n = Width();
    const uint32_t mask0 = WriteMask(instruction, 0);
    const uint32_t mask1 = WriteMask(instruction, 1);
    const SGroup r0 = ResultGroup(0);
    const SGroup r1 = ResultGroup(1);
    // If both destinations name one register, the cosine is written into the sine's group, so a
    // single store carries both. For sincos r0.x, r0.y the sine lands in x and the cosine in y of
    // the same D register.
    const SGroup& cosines = same ? r0 : r1;
    const bool fixUp = IsWorkaroundSet(kCosineWorkaroundByte, kCosineWorkaroundBit);
    // The source is loaded for the union of both masks, because each result needs its own
    // components. With sine to x and cosine to y, loading for one mask alone would miss a
    // component.
    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(mask0 | mask1)}, list);
    // Old contents are skipped only when both writes are complete. With a shared register one load
    // serves both results.
    if (Succeeded(result) && !(IsCompleteWrite(instruction, 0) && IsCompleteWrite(instruction, 1)))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
        if (Succeeded(result) && !same)
        {
            result = LoadDestinationRegister(init, instruction, 1, list);
        }
    }
    if (Succeeded(result) && predicated)
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    if (Succeeded(result) && instruction.GetOpcode() != SHADER_OPCODE_SINCOS)
    {
        result = RETVAL_FAILURE;
    }
    if (Succeeded(result))
    {
        // One preparation serves the sine, the cosine and the magnitude below, since all three
        // read S0 and none of them writes to it.
        result = PrepareMathSource(instruction, 0, false, list);
    }
    if (Succeeded(result))
    {
        result = JoinGroup(r0.parts, false, list);
    }
    CGen4CPALUInstruction* sine = nullptr;
    if (Succeeded(result))
    {
        result = NewMathStep(GEN4_CPIL_FSIN, n, predicated, true, instruction, sine);
    }
    if (Succeeded(result))
    {
        SetDest(*sine, 0, r0.parts, mask0);
        SetSource(*sine, 0, S(0, 0));
        sine->SetDestinationSaturate(0, Saturate(instruction, 0));
        result = AddToList(sine, list);
    }
    if (Succeeded(result))
    {
        result = JoinGroup(r1.parts, false, list);
    }
    if (Succeeded(result) && fixUp)
    {
        CGen4CPALUInstruction* magnitude = nullptr;
        result = NewMathStep(GEN4_CPIL_FMOV, 1, false, false, instruction, magnitude);
        if (Succeeded(result))
        {
            SetDest(*magnitude, 0, I(0, 0), kAll);
            // Takes the absolute value of the already prepared operand, so component c of I(0, 0)
            // is the magnitude of the argument behind component c of the cosine. All four are
            // computed in one move, and the loop picks the one it needs.
            SetSource(*magnitude, 0, S(0, 0), kIdentity, false, true);
            result = AddToList(magnitude, list);
        }
    }
    CGen4CPALUInstruction* cosine = nullptr;
    if (Succeeded(result))
    {
        result = NewMathStep(GEN4_CPIL_FCOS, n, predicated, true, instruction, cosine);
    }
    if (Succeeded(result))
    {
        SetDest(*cosine, 0, cosines.parts, mask1);
        SetSource(*cosine, 0, S(0, 0));
        cosine->SetDestinationSaturate(0, Saturate(instruction, 1));
        result = AddToList(cosine, list);
    }
    // The cosine of an argument below 2^-12 in magnitude is exactly 1.0.
    for (unsigned int c = 0; c < 4 && fixUp && Succeeded(result); ++c)
    {
        // Each component gets its own IF because the channels may differ in which arguments are
        // small. Components the cosine does not write are skipped, so they never receive 1.0.
        if ((mask1 & (1u << c)) == 0)
        {
            continue;
        }
        // The label has to be pushed first, because the compare takes GetJIPLabel() as its jump
        // target. CreateEndifInstruction closes the block before the next component begins.
        result = PushOneJIPLabel();
        if (Succeeded(result))
        {
            // A swizzle holds two bits per component, so c times 0x55 repeats component c four
            // times. For c = 2 that is 0xAA, which selects z everywhere.
            result = AppendCompareFlow(GEN4_COMMONIL_IF_F_CMP_IMM, I(0, 0), c * 0x55u, false, false,
                                       SHADER_COMPARISON_LT, kSmallAngle, GetJIPLabel(), list);
        }
        CGen4CPALUInstruction* one = nullptr;
        if (Succeeded(result))
        {
            // The overwrite has the same size, predicate and destination group as the cosine, so
            // it must run while that group is still joined, and it leaves predicated-off channels
            // alone.
            result = NewMathStep(GEN4_CPIL_MOV_I, n, predicated, true, instruction, one);
        }
        if (Succeeded(result))
        {
            SetDest(*one, 0, cosines.parts, 1u << c);
            one->m_pImmediates[0] = kOne;
            result = AddToList(one, list);
        }
        if (Succeeded(result))
        {
            result = CreateEndifInstruction(list);
        }
    }
    if (Succeeded(result))
    {
        // Splitting waits until the last write to the joined groups, which is the overwrite in the
        // loop when the fix-up is active.
        result = SplitGroup(r0.parts, list);
    }
    if (Succeeded(result))
    {
        result = SplitGroup(r1.parts, list);
    }
    if (Succeeded(result))
    {
        result = StoreDestinationRegister(init, instruction, 0, list, {0xF});
    }
    // With a shared register the first store has already written both results. D of destination 1
    // was then neither loaded nor computed, so storing it would replace them with undefined
    // values.
    if (Succeeded(result) && !same)
    {
        result = StoreDestinationRegister(init, instruction, 1, list, {0xF});
    }
    return result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeMathUnaryFTANInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    // Builds tan x as sin x times 1/cos x, with the sine in slot 1 and the cosine and its
    // reciprocal in slot 2, both free because there is one source. At pi/4 the sine and cosine are
    // about 0.7071, the reciprocal 1.4142 and the product 1.
    if (instruction.GetOpcode() != SHADER_OPCODE_TAN)
    {
        return RETVAL_FAILURE;
    }
    const bool predicated = IsPredicated(instruction);
    const unsigned int n = Width();
    const SGroup s0 = SourceGroup(0);
    const SGroup s1 = SourceGroup(1);
    const SGroup s2 = SourceGroup(2);
    RETVAL result = LoadMathFrame(instruction, 1, list);
    CGen4CPALUInstruction* sine = nullptr;
    CGen4CPALUInstruction* cosine = nullptr;
    if (Succeeded(result))
    {
        result = NewMathStep(GEN4_CPIL_FSIN, n, predicated, false, instruction, sine);
    }
    if (Succeeded(result))
    {
        result = NewMathStep(GEN4_CPIL_FCOS, n, predicated, false, instruction, cosine);
    }
    if (Succeeded(result))
    {
        result = PrepareMathSource(instruction, 0, false, list);
    }
    if (Succeeded(result))
    {
        result = JoinGroup(s1.parts, false, list);
    }
    if (Succeeded(result))
    {
        result = JoinGroup(s2.parts, false, list);
    }
    if (Succeeded(result))
    {
        result = JoinGroup(s0.parts, true, list);
    }
    if (!Succeeded(result))
    {
        // Both steps are created before the moves and joins are emitted, so a failure in between
        // can leave one or both outside the list. The null checks cover a failure in creating
        // either of them.
        if (sine != nullptr)
        {
            sine->Release();
        }
        if (cosine != nullptr)
        {
            cosine->Release();
        }
        return result;
    }
    // The intermediates are written in all components with no saturation; mask and clamp belong to
    // the final multiply. For x = 2 the cosine is about -0.416, and clamping it to 0 would leave
    // nothing to divide by.
    SetDest(*sine, 0, s1.parts, kAll);
    SetSource(*sine, 0, S(0, 0));
    SetDest(*cosine, 0, s2.parts, kAll);
    SetSource(*cosine, 0, S(0, 0));
    result = AddToList(sine, list);
    if (Succeeded(result))
    {
        result = AddToList(cosine, list);
    }
    else
    {
        // The sine was already handed over by the failed AddToList, but the cosine was not, so
        // only the cosine is released.
        cosine->Release();
    }
    CGen4CPALUInstruction* reciprocal = nullptr;
    if (Succeeded(result))
    {
        result = NewMathStep(GEN4_CPIL_FRCP, n, predicated, false, instruction, reciprocal);
    }
    if (Succeeded(result))
    {
        // The reciprocal replaces the cosine in its own register, so no fourth slot is needed.
        SetDest(*reciprocal, 0, s2.parts, kAll);
        SetSource(*reciprocal, 0, S(2, 0));
        result = AddToList(reciprocal, list);
    }
    // All three groups are split before the multiply, which reads part 0 of slots 1 and 2 as
    // separate registers.
    for (const SGroup* group : {&s1, &s2, &s0})
    {
        if (Succeeded(result))
        {
            result = SplitGroup(group->parts, list);
        }
    }
    CGen4CPALUInstruction* multiply = nullptr;
    if (Succeeded(result))
    {
        result = NewMathStep(GEN4_CPIL_FMUL, 1, predicated, true, instruction, multiply);
    }
    if (Succeeded(result))
    {
        SetDest(*multiply, 0, D(0, 0), WriteMask(instruction));
        SetSource(*multiply, 0, S(1, 0));
        SetSource(*multiply, 1, S(2, 0));
        multiply->SetDestinationSaturate(0, Saturate(instruction));
        result = AddToList(multiply, list);
    }
    return Succeeded(result)
               ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
               : result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeMathInvTrigSIMDInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    if (opcode != SHADER_OPCODE_ACOS && opcode != SHADER_OPCODE_ASIN && opcode != SHADER_OPCODE_ATAN)
    {
        return RETVAL_FAILURE;
    }
    const bool predicated = IsPredicated(instruction);
    const uint32_t mask = WriteMask(instruction);
    const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(0);
    // Decides where the arc result goes. Source negate and absolute play no part, since they are
    // applied before the arc. Only a swizzle, a partial mask or a predicate makes the detour
    // through a temporary necessary.
    const bool plain = IsCompleteWrite(instruction, 0) && source.GetSwizzle().IsIdentity();
    const SGroup s0 = SourceGroup(0);
    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(mask)}, list);
    if (Succeeded(result) && !plain)
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    if (Succeeded(result) && !IsPlain(source))
    {
        // The modifiers only; the swizzle is applied to the result.
        CGen4CPALUInstruction* move = nullptr;
        result = NewMathStep(GEN4_CPIL_FMOV, 1, false, false, instruction, move);
        if (Succeeded(result))
        {
            SetDest(*move, 0, S(0, 0), kAll);
            // Deferring the swizzle works because the function acts on each component by itself:
            // the arc of r.yxzw is the arc of r with its x and y swapped.
            SetSource(*move, 0, S(0, 0), kIdentity, source.GetNegate(), source.GetAbsolute());
            result = AddToList(move, list);
        }
    }
    if (Succeeded(result))
    {
        result = JoinGroup(s0.parts, true, list);
    }
    // A plain result is computed straight into D. Otherwise slot 1 holds it until the final move
    // applies swizzle, mask and predicate.
    const uint32_t t = plain ? D(0, 0) : S(1, 0);
    uint32_t parts[kArcDestinationSize] = {t};
    for (unsigned int k = 1; k < kArcDestinationSize; ++k)
    {
        // The other nine registers are slots 2 to 10 (k = 1 gives S2, k = 9 gives S10). Slot 1 is
        // left out because it may be the result register t. The native instruction lists all of
        // them as destination, so nothing kept in those slots survives it.
        parts[k] = S(k + 1, 0);
    }
    CGen4CPALUInstruction* arc = nullptr;
    if (Succeeded(result))
    {
        // ASIN uses the arc cosine too and is converted afterwards. The instruction is not
        // predicated; the predicate is applied by the final move.
        result = NewMathStep(opcode == SHADER_OPCODE_ATAN ? GEN4_CPIL_FATAN : GEN4_CPIL_FACOS, Width(), false,
                             true, instruction, arc);
    }
    // The parts array has exactly kArcDestinationSize entries, so an instruction with a
    // destination of another size is rejected before SetDest uses the array.
    if (Succeeded(result) && DstSize(*arc, 0) != kArcDestinationSize)
    {
        arc->Release();
        result = RETVAL_FAILURE;
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The arc's flag destination is F(1), because F(0) is the register the predicated steps read.
    FlagDst(*arc) = F(1);
    SetDest(*arc, 0, parts, kAll);
    SetSource(*arc, 0, S(0, 0));
    // For ASIN the clamp has to wait for the subtraction. asin 0.5 is about 0.5236, but clamping
    // acos 0.5 = 1.0472 to 1 first would give 0.5708.
    arc->SetDestinationSaturate(0, opcode != SHADER_OPCODE_ASIN && Saturate(instruction));
    result = AddToList(arc, list);
    if (Succeeded(result))
    {
        // Calls EmitSplitParts directly because the destination is a group of ten even at width 1,
        // where SplitGroup would do nothing.
        result = EmitSplitParts(parts, kArcDestinationSize, list);
    }
    if (Succeeded(result))
    {
        result = SplitGroup(s0.parts, list);
    }
    if (Succeeded(result) && opcode == SHADER_OPCODE_ASIN)
    {
        // asin x = pi/2 - acos x, saturated on the difference.
        CGen4CPALUInstruction* add = nullptr;
        result = NewMathStep(GEN4_CPIL_FADD_I, 1, false, false, instruction, add);
        if (Succeeded(result))
        {
            SetDest(*add, 0, t, kAll);
            // The source is negated so that an add with an immediate performs the subtraction: for
            // x = 0.5 it computes 1.5708 - 1.0472 = 0.5236. It works in place on t, in D or in
            // slot 1 alike.
            SetSource(*add, 0, t, kIdentity, true, false);
            add->m_pImmediates[0] = kHalfPi;
            add->SetDestinationSaturate(0, Saturate(instruction));
            result = AddToList(add, list);
        }
    }
    // The predicate is first needed by the move below. A predicated instruction is never plain, so
    // whenever this load is emitted that move follows.
    if (Succeeded(result) && predicated)
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    if (Succeeded(result) && !plain)
    {
        CGen4CPALUInstruction* move = nullptr;
        result = NewMathStep(GEN4_CPIL_FMOV, 1, predicated, false, instruction, move);
        if (Succeeded(result))
        {
            SetDest(*move, 0, D(0, 0), mask);
            // Only here do the source swizzle, write mask and predicate take effect. The arc
            // filled all four components of t, so the swizzle may select any of them.
            SetSource(*move, 0, t, source.GetSwizzle().Value);
            result = AddToList(move, list);
        }
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeMathBinaryTwoLValueInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const bool predicated = IsPredicated(instruction);
    const unsigned int n = Width();
    // Quotient and remainder each need both operands, so the sources are loaded for every
    // component that either destination writes.
    const uint32_t both = WriteMask(instruction, 0) | WriteMask(instruction, 1);
    const SGroup s0 = SourceGroup(0);
    const SGroup s1 = SourceGroup(1);
    const SGroup r0 = ResultGroup(0);
    const SGroup r1 = ResultGroup(1);
    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(both)}, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 1, {uint8_t(both)}, list);
    }
    // Either write being incomplete causes both destinations to be loaded, so neither is stored
    // with undefined components.
    if (Succeeded(result) && !(IsCompleteWrite(instruction, 0) && IsCompleteWrite(instruction, 1)))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
        if (Succeeded(result))
        {
            result = LoadDestinationRegister(init, instruction, 1, list);
        }
    }
    if (Succeeded(result) && predicated)
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The signed pair is the default, so the IDIV case only has to break. The signedness matters:
    // 0xFFFFFFFF divided by 2 is 0 as signed -1 but 0x7FFFFFFF as unsigned.
    GEN4_CPIL_OPCODE quotientOpcode = GEN4_CPIL_IDIV;
    GEN4_CPIL_OPCODE remainderOpcode = GEN4_CPIL_IMOD;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_IDIV:
        break;
    case SHADER_OPCODE_UDIV:
        quotientOpcode = GEN4_CPIL_UDIV;
        remainderOpcode = GEN4_CPIL_UMOD;
        break;
    default:
        return RETVAL_FAILURE;
    }
    CGen4CPALUInstruction* quotient = nullptr;
    CGen4CPALUInstruction* remainder = nullptr;
    result = NewMathStep(quotientOpcode, n, predicated, true, instruction, quotient);
    if (Succeeded(result))
    {
        result = NewMathStep(remainderOpcode, n, predicated, true, instruction, remainder);
    }
    if (Succeeded(result))
    {
        // The integer flag selects an integer move and leaves out modifiers the loader has already
        // applied. Applying a negate again would undo it.
        result = PrepareMathSource(instruction, 0, true, list);
    }
    if (Succeeded(result))
    {
        result = PrepareMathSource(instruction, 1, true, list);
    }
    if (Succeeded(result))
    {
        result = JoinGroup(r0.parts, false, list);
    }
    if (Succeeded(result))
    {
        result = JoinGroup(r1.parts, false, list);
    }
    if (!Succeeded(result))
    {
        // Neither step is in the list yet, so whichever of the two was created is released here.
        for (CGen4CPALUInstruction* made : {quotient, remainder})
        {
            if (made != nullptr)
            {
                made->Release();
            }
        }
        return result;
    }
    // The dividend is source 0 of the native division, the divisor source 1.
    SetDest(*quotient, 0, r0.parts, WriteMask(instruction, 0));
    quotient->SetDestinationSaturate(0, Saturate(instruction, 0));
    SetDest(*remainder, 0, r1.parts, WriteMask(instruction, 1));
    remainder->SetDestinationSaturate(0, Saturate(instruction, 1));
    // Both steps read the same prepared operands and write only the D groups, so the remainder
    // sees unchanged sources. For 17 and 5 the quotient is 3 and the remainder 2.
    for (CGen4CPALUInstruction* i : {quotient, remainder})
    {
        SetSource(*i, 0, S(0, 0));
        SetSource(*i, 1, S(1, 0));
    }
    result = AddToList(quotient, list);
    if (Succeeded(result))
    {
        result = AddToList(remainder, list);
    }
    else
    {
        // As in the tangent, a failed add of the first step leaves the second one with this
        // handler.
        remainder->Release();
    }
    for (const SGroup* group : {&r0, &r1, &s0, &s1})
    {
        if (Succeeded(result))
        {
            result = SplitGroup(group->parts, list);
        }
    }
    if (Succeeded(result))
    {
        // Each store passes its own destination's write mask here, not the 0xF the other handlers
        // use.
        result = StoreDestinationRegister(init, instruction, 0, list, {uint8_t(WriteMask(instruction, 0))});
    }
    return Succeeded(result)
               ? StoreDestinationRegister(init, instruction, 1, list, {uint8_t(WriteMask(instruction, 1))})
               : result;
}

RETVAL
CGen6_0ChannelParallelShaderDecomposer::DecomposeFLERPInstruction(const CShaderInstruction& instruction,
                                                                  CGen4LIRInstructionList* list)
{
    RETVAL result = LoadMathFrame(instruction, 3, list);
    CGen4CPALUInstruction* lerp = nullptr;
    if (Succeeded(result))
    {
        // The interpolation is an ordinary ALU step of size 1, not a math instruction, so no
        // joins, splits or preparing moves surround it.
        result = NewMathStep(GEN4_CPIL_FLRP, 1, IsPredicated(instruction), true, instruction, lerp);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*lerp, 0, D(0, 0), WriteMask(instruction));
    for (unsigned int k = 0; k < 3; ++k)
    {
        const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(k);
        // Sources keep the shader's order and carry their swizzle and modifiers on the
        // instruction, so the loaded registers stay unmodified.
        SetSource(*lerp, k, S(k, 0), token.GetSwizzle().Value, token.GetNegate(), token.GetAbsolute());
    }
    lerp->SetDestinationSaturate(0, Saturate(instruction));
    result = AddToList(lerp, list);
    return Succeeded(result)
               ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
               : result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeFRNDInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    // Rounding down is also what the default case keeps, so any opcode other than the three listed
    // becomes RNDD. For 2.5, RNDD, RNDE and RNDZ give 2 and RNDU gives 3; for -1.5, RNDD and RNDE
    // give -2 while RNDU and RNDZ give -1.
    GEN4_CPIL_OPCODE round = GEN4_CPIL_RNDD;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ROUND_NE:
        round = GEN4_CPIL_RNDE;
        break;
    case SHADER_OPCODE_ROUND_PI:
        round = GEN4_CPIL_RNDU;
        break;
    case SHADER_OPCODE_ROUND_Z:
        round = GEN4_CPIL_RNDZ;
        break;
    default:
        break;
    }
    RETVAL result = LoadMathFrame(instruction, 1, list);
    CGen4CPALUInstruction* alu = nullptr;
    if (Succeeded(result))
    {
        result = NewMathStep(round, 1, IsPredicated(instruction), true, instruction, alu);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(0);
    SetDest(*alu, 0, D(0, 0), WriteMask(instruction));
    // The modifiers act on the operand before rounding, which matters for the directed modes:
    // rounding -(1.5) down gives -2, while negating the rounded 1.5 would give -1.
    SetSource(*alu, 0, S(0, 0), token.GetSwizzle().Value, token.GetNegate(), token.GetAbsolute());
    alu->SetDestinationSaturate(0, Saturate(instruction));
    result = AddToList(alu, list);
    return Succeeded(result)
               ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
               : result;
}

RETVAL
CGen6_0ChannelParallelShaderDecomposer::DecomposeMinMaxInstruction(const CShaderInstruction& instruction,
                                                                   CGen4LIRInstructionList* list)
{
    // Overwritten by every accepted case; an opcode outside the six fails before anything is
    // loaded.
    GEN4_CPIL_OPCODE select = GEN4_CPIL_FMAX;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_MAX:
        select = GEN4_CPIL_FMAX;
        break;
    case SHADER_OPCODE_MIN:
        select = GEN4_CPIL_FMIN;
        break;
    // Signed and unsigned selection need separate opcodes because the same bits order differently:
    // the maximum of 0xFFFFFFFF and 1 is 1 when signed and 0xFFFFFFFF when unsigned.
    case SHADER_OPCODE_IMAX:
        select = GEN4_CPIL_IMAX;
        break;
    case SHADER_OPCODE_IMIN:
        select = GEN4_CPIL_IMIN;
        break;
    case SHADER_OPCODE_UMAX:
        select = GEN4_CPIL_UMAX;
        break;
    case SHADER_OPCODE_UMIN:
        select = GEN4_CPIL_UMIN;
        break;
    default:
        return RETVAL_FAILURE;
    }
    const bool predicated = IsPredicated(instruction);
    RETVAL result = LoadMathFrame(instruction, 2, list);
    CGen4CPALUInstruction* alu = nullptr;
    if (Succeeded(result))
    {
        // Created without a predicate even for a predicated instruction, because the selection
        // always runs in full and the predicate goes on the move that follows.
        result = NewMathStep(select, 1, false, true, instruction, alu);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // A predicated selection is made whole in S2.0 and moved under the predicate.
    SetDest(*alu, 0, predicated ? S(2, 0) : D(0, 0), WriteMask(instruction));
    for (unsigned int k = 0; k < 2; ++k)
    {
        const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(k);
        SetSource(*alu, k, S(k, 0), token.GetSwizzle().Value, token.GetNegate(), token.GetAbsolute());
    }
    // Saturation belongs to the selection, so the predicated move below only copies an already
    // clamped value.
    alu->SetDestinationSaturate(0, Saturate(instruction));
    result = AddToList(alu, list);
    if (Succeeded(result) && predicated)
    {
        CGen4CPALUInstruction* move = nullptr;
        result = NewMathStep(GEN4_CPIL_FMOV, 1, true, false, instruction, move);
        if (Succeeded(result))
        {
            // The same write mask is used again, since only those components of slot 2 were filled
            // by the selection.
            SetDest(*move, 0, D(0, 0), WriteMask(instruction));
            SetSource(*move, 0, S(2, 0));
            result = AddToList(move, list);
        }
    }
    return Succeeded(result)
               ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
               : result;
}

} // namespace GHAL3D
