// CGen4ChannelParallelShaderDecomposer: the arithmetic lowerings. The math router and the minimum/maximum
// entry; the unary SIMD lowering (a whole-register move with no modifier is a register copy, every
// other unary opcode one instruction, math over the register width bracketed by a join and a split);
// the binary lowering (one instruction, a compare and a select for minimum and maximum, a multiply by
// the reciprocal for DIV, a compare and all-ones mask for SETP); the ternary, conditional-move and
// swizzle moves; the dot and cross products and the normalisations; and the builders they share.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"

namespace GHAL3D
{

namespace
{

constexpr uint32_t kLog2E = 0x3FB8AA3Bu; // log2(e)
constexpr uint32_t kLn2 = 0x3F317218u;   // ln(2)

// The unary opcodes: the channel-parallel opcode and whether it is a math opcode over the width.
bool UnaryForm(unsigned int opcode, GEN4_CPIL_OPCODE& out, bool& math)
{
    // Set to true before the first switch, so each case there returns with it on. Opcodes that
    // fall through clear it below, and an unknown opcode returns false with `out` untouched. FRC
    // counts as a math opcode here, so it is built over the full width and gets the split that
    // goes with it.
    math = true;
    switch (opcode)
    {
    case SHADER_OPCODE_COS: out = GEN4_CPIL_FCOS; return true;
    // EXP2 and EXP share one hardware opcode, as do LOG2 and LN below. The table hides the
    // difference in base, so the caller has to add the scale: before the instruction for EXP,
    // after it for LN.
    case SHADER_OPCODE_EXP2:
    case SHADER_OPCODE_EXP: out = GEN4_CPIL_FEXP; return true;
    case SHADER_OPCODE_FRC: out = GEN4_CPIL_FFRC; return true;
    case SHADER_OPCODE_LOG2:
    case SHADER_OPCODE_LN: out = GEN4_CPIL_FLOG; return true;
    case SHADER_OPCODE_RCP: out = GEN4_CPIL_FRCP; return true;
    case SHADER_OPCODE_RSQ: out = GEN4_CPIL_FRSQ; return true;
    case SHADER_OPCODE_SIN: out = GEN4_CPIL_FSIN; return true;
    case SHADER_OPCODE_SQRT: out = GEN4_CPIL_FSQRT; return true;
    default: break;
    }
    math = false;
    switch (opcode)
    {
    case SHADER_OPCODE_MOV: out = GEN4_CPIL_FMOV; return true;
    case 67: out = GEN4_CPIL_IMOV; return true; // integer negation
    case SHADER_OPCODE_FTOI: out = GEN4_CPIL_FTOI; return true;
    case 86: out = GEN4_CPIL_FTOU; return true;
    case SHADER_OPCODE_ITOF: out = GEN4_CPIL_ITOF; return true;
    case SHADER_OPCODE_UTOF: out = GEN4_CPIL_UTOF; return true;
    case SHADER_OPCODE_NOT: out = GEN4_CPIL_NOT; return true;
    default: return false;
    }
}

} // namespace

// Routes by operand shape rather than by meaning. Opcodes with one source and one result share the
// unary lowering, POW takes the binary one because it has two sources, and opcodes with two
// results or a longer expansion go to their own methods. An opcode not listed fails before
// anything is added to the list.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeMathInstruction(const CShaderInstruction& instruction,
                                                                      CGen4LIRInstructionList* list)
{
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ACOS:
    case 12:
    case SHADER_OPCODE_ATAN:
        return DecomposeInvTrigSIMDInstruction(instruction, list);
    case SHADER_OPCODE_COS:
    case SHADER_OPCODE_EXP2:
    case SHADER_OPCODE_EXP:
    case SHADER_OPCODE_LOG2:
    case SHADER_OPCODE_LN:
    case SHADER_OPCODE_RCP:
    case SHADER_OPCODE_RSQ:
    case SHADER_OPCODE_SIN:
    case SHADER_OPCODE_SQRT:
        return DecomposeUnarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_POW:
        return DecomposeBinarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_SCS:
        return DecomposeFSINCOSInstruction(instruction, list);
    case 50:
        return DecomposeUnaryTwoLValueInstruction(instruction, list);
    case 52:
        return DecomposeUnaryFTANInstruction(instruction, list);
    case SHADER_OPCODE_IDIV:
    case SHADER_OPCODE_UDIV:
        return DecomposeBinaryTwoLValueInstruction(instruction, list);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeMinMaxInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    // The binary lowering recognises these opcodes through IsMinMax and emits the compare and the
    // select itself, so nothing needs preparing here.
    return DecomposeBinarySIMDInstruction(instruction, list);
}

// Works in the order load, optional EXP scale, optional join, the instruction, optional split,
// optional LN scale, store. The operands live in the S(0, p) registers, the result in the D(0, p)
// registers and the predicate in F(0). Any failing step ends the lowering and its code is
// returned, with the instructions added so far left on the list.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeUnarySIMDInstruction(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    GEN4_CPIL_OPCODE cpil = GEN4_CPIL_FMOV;
    bool math = false;
    if (!UnaryForm(opcode, cpil, math))
    {
        return RETVAL_FAILURE;
    }
    const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(0);
    const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(0);
    const SShaderWriteMask mask = {uint8_t(destination.GetWriteMask())};
    const bool predicated = instruction.GetHeader().IsPredicated();
    const bool full = cplowering::IsFullWrite(instruction);
    const unsigned int n = Width();

    RETVAL result = LoadSourceRegister(init, instruction, 0, mask, list);
    // The final store writes all four components. When the instruction does not write the whole
    // register, the old destination has to be in D(0, p) first, or the components and channels it
    // leaves alone would be stored with undefined contents.
    if (Succeeded(result) && !full)
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    if (Succeeded(result) && predicated)
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // A plain copy of the whole value.
    if (opcode == SHADER_OPCODE_MOV && full && !destination.GetSaturate() && !source.GetNegate() &&
        !source.GetAbsolute() && source.GetSwizzle().IsIdentity())
    {
        result = EmitCopy(init, D(0, 0), S(0, 0), list);
        return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
    }
    SGen4LIRInstructionFlags flags = init;
    if (instruction.GetHeader().GetInstructionFlag())
    {
        // The header's flag is carried by the arithmetic instructions emitted from here on,
        // including both scale steps. The loads and the store are given the plain initial flags.
        flags.Value |= SGen4LIRInstructionFlags::kFamily0;
    }
    // The scale runs on the raw operand, and the source's negate and absolute are applied later by
    // the FEXP itself. That is correct because the factor is positive: for -|x| with x = -2, the
    // product is about -2.885, its absolute value 2.885 and the negation -2.885, the same as -2
    // times 1.4427.
    if (opcode == SHADER_OPCODE_EXP)
    {
        // e^x = 2^(x log2 e): the source scaled in place.
        CGen4CPALUInstruction* scale = nullptr;
        result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMUL_I, GetExecutionSize(), n, false, scale);
        if (!Succeeded(result))
        {
            return result;
        }
        scale->m_Flags = flags;
        // The scale is created `n` registers wide, so each register of its destination needs its
        // own slot, whereas the source is named by its first register alone.
        for (unsigned int p = 0; p < scale->m_pDestSize[scale->RegDest(0)]; ++p)
        {
            cplowering::Dst(*scale, 0, p) = S(0, p);
        }
        cplowering::Src(*scale, 0) = S(0, 0);
        scale->m_pImmediates[0] = kLog2E;
        result = AddToList(scale, list);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    CGen4CPALUInstruction* alu = nullptr;
    // A math instruction covers the whole width with a destination of `n` registers. The others
    // are created with a destination size of 1, so the slot loop further down runs over
    // m_pDestSize and suits both.
    result = math ? CreateMathInstruction(cpil, GetExecutionSize(), n, predicated, alu)
                  : CGen4CPALUInstruction::Create(GetPlatform(), cpil, GetExecutionSize(), 1, predicated, alu);
    if (!Succeeded(result) || alu == nullptr)
    {
        return Succeeded(result) ? RETVAL_FAILURE : result;
    }
    uint32_t pool[8] = {};
    for (unsigned int p = 0; p < n && p < 8; ++p)
    {
        pool[p] = D(0, p);
    }
    const bool bracket = math && n >= 2;
    // The join is needed before the instruction only when old destination contents must survive:
    // it gathers the loaded parts into the joined register that the math instruction then partly
    // overwrites. For a full write there is nothing to keep, so only the split afterwards is
    // emitted.
    if (bracket && !full)
    {
        result = EmitJoin(pool, pool, list);
        if (!Succeeded(result))
        {
            // `alu` has been created but is not on the list yet, so this path still owns it and
            // must release it before returning.
            alu->Release();
            return result;
        }
    }
    alu->m_Flags = flags;
    cplowering::Src(*alu, 0) = S(0, 0);
    alu->m_pSwizzle[alu->RegSource(0)] = source.GetSwizzle().Value;
    if (!IsIntegerSourceWorkaroundRequired(instruction, 0))
    {
        // Opcode 67 is an integer move that negates, so the source's own negate flips it: a source
        // of x is moved as -x, and a source of -x as x.
        alu->SetSourceNegate(0, opcode == 67 ? !source.GetNegate() : source.GetNegate());
        alu->SetSourceAbsolute(0, source.GetAbsolute());
    }
    else if (opcode == 67)
    {
        // The loader applied the source's modifiers; the negation is the instruction's own.
        alu->SetSourceNegate(0, true);
    }
    for (unsigned int p = 0; p < alu->m_pDestSize[alu->RegDest(0)]; ++p)
    {
        cplowering::Dst(*alu, 0, p) = D(0, p);
    }
    alu->m_pWriteMask[alu->RegDest(0)] = mask.Value;
    // LN leaves the saturate to its scale step. With x = 8, log2 gives 3; clamping that to 1 and
    // then multiplying by ln 2 would give 0.693, while ln 8 is about 2.079 and must clamp to 1.
    alu->SetDestinationSaturate(0, opcode != SHADER_OPCODE_LN && destination.GetSaturate());
    if (predicated)
    {
        // On a predicated instruction the predicate is operand 0, which is why its slot and
        // swizzle use index 0 directly while the register source goes through RegSource. F(0) was
        // filled by the predicate load near the top.
        const SShaderSourceRegisterToken& predicate = instruction.GetPredicateRegister();
        alu->SetPredicateInverse(predicate.GetNegate());
        alu->m_pSourceSlots[alu->m_pSourceFirstSlot[0]] = F(0);
        alu->m_pSwizzle[0] = predicate.GetSwizzle().Value;
    }
    result = AddToList(alu, list);
    // The split is emitted for full and partial writes alike, because the LN scale and the store
    // work on the separate D(0, p) registers again. It must come before both.
    if (Succeeded(result) && bracket)
    {
        result = EmitSplit(pool, pool, list);
    }
    if (Succeeded(result) && opcode == SHADER_OPCODE_LN)
    {
        // ln x = log2(x) ln 2, carrying the saturate.
        CGen4CPALUInstruction* scale = nullptr;
        result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMUL_I, GetExecutionSize(), 1, predicated,
                                               scale);
        if (Succeeded(result))
        {
            // The scale reads and writes D(0, 0), so it has to repeat the write mask and the
            // predicate of the log. Without them, components or channels that the log left alone
            // would have their old value multiplied by 0.693.
            scale->m_Flags = flags;
            cplowering::Dst(*scale, 0) = D(0, 0);
            cplowering::Src(*scale, 0) = D(0, 0);
            scale->m_pImmediates[0] = kLn2;
            scale->m_pWriteMask[scale->RegDest(0)] = mask.Value;
            scale->SetDestinationSaturate(0, destination.GetSaturate());
            if (predicated)
            {
                const SShaderSourceRegisterToken& predicate = instruction.GetPredicateRegister();
                scale->SetPredicateInverse(predicate.GetNegate());
                scale->m_pSourceSlots[scale->m_pSourceFirstSlot[0]] = F(0);
                scale->m_pSwizzle[0] = predicate.GetSwizzle().Value;
            }
            result = AddToList(scale, list);
        }
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

using namespace cplowering;

// Creates an arithmetic instruction with the header's flag already set and, when `predicated` is
// true, with the IR instruction's predicate read from F(0). The caller must have that predicate in
// F(0) at this point in the list, or replace it with SetFlag when F(0) holds a comparison result.
// Destination, sources and saturate are left to the caller, as is adding it to the list.
RETVAL CGen4ChannelParallelShaderDecomposer::NewLoweredALU(GEN4_CPIL_OPCODE opcode, unsigned int size,
                                                           bool predicated, const CShaderInstruction& instruction,
                                                           CGen4CPALUInstruction*& out)
{
    const RETVAL result = CGen4CPALUInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), size, predicated, out);
    if (Succeeded(result) && out != nullptr)
    {
        out->m_Flags = FlagBit(instruction);
        if (predicated)
        {
            SetPredicate(*out, instruction, F(0));
        }
    }
    return result;
}

// Creates a comparison that writes its result to F(flag). The callers in this code pass 0, the
// same register that the instruction's predicate is loaded into. A compare therefore destroys a
// predicate loaded earlier, which is why predicated selects load it after the compare has been
// used.
RETVAL CGen4ChannelParallelShaderDecomposer::NewLoweredCompare(GEN4_CPIL_OPCODE opcode, unsigned int flag,
                                                               const CShaderInstruction& instruction,
                                                               CGen4CPComparisonInstruction*& out)
{
    const RETVAL result = CGen4CPComparisonInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), out);
    if (Succeeded(result) && out != nullptr)
    {
        out->m_Flags = FlagBit(instruction);
        FlagDst(*out) = F(flag);
    }
    return result;
}

// Last step of a lowering that needed F(0) for a comparison: the result was built unpredicated in
// `from`, and this copies it to D(0, 0) in the enabled channels only. With `loadPredicate` set,
// F(0) is overwritten with the IR predicate, so whatever reads the comparison result must already
// be on the list. No saturate is set, because the instruction that produced `from` has applied it.
RETVAL CGen4ChannelParallelShaderDecomposer::EmitPredicatedResultMove(const CShaderInstruction& instruction,
                                                                      uint32_t from, uint32_t mask, bool loadPredicate,
                                                                      CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    if (loadPredicate)
    {
        result = LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list);
    }
    CGen4CPALUInstruction* move = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(GEN4_CPIL_FMOV, 1, true, instruction, move);
    }
    if (Succeeded(result))
    {
        SetDest(*move, 0, D(0, 0), mask);
        SetSource(*move, 0, from);
        result = AddToList(move, list);
    }
    return result;
}

// Gives a register a definition without computing a value. The normalisation uses it for a part
// that the dot product did not write but that the following join reads.
RETVAL CGen4ChannelParallelShaderDecomposer::EmitInit(uint32_t reg, CGen4LIRInstructionList* list)
{
    CGen4InitInstruction* init = nullptr;
    const RETVAL result = CGen4InitInstruction::Create(GetPlatform(), GEN4_INITIL_REG, 1, init);
    if (!Succeeded(result))
    {
        return result;
    }
    init->m_pDestSlots[init->m_pDestFirstSlot[0]] = reg;
    return AddToList(init, list);
}

// Gathers `count` single registers into one destination made of the same registers, in the same
// order, so that an instruction over the full width can treat them as one value. EmitSplitParts
// undoes this. `parts` must hold at least `count` entries; callers pass arrays of 8 filled up to
// the width.
RETVAL CGen4ChannelParallelShaderDecomposer::EmitJoinParts(const uint32_t* parts, unsigned int count,
                                                           CGen4LIRInstructionList* list)
{
    CGen4CommonJoinInstruction* join = nullptr;
    const RETVAL result =
        CGen4CommonJoinInstruction::Create(GetPlatform(), GEN4_COMMONIL_JOINREG, GetExecutionSize(), 1, count, join);
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int p = 0; p < count; ++p)
    {
        Src(*join, p) = parts[p];
        Dst(*join, 0, p) = parts[p];
    }
    return AddToList(join, list);
}

// The mirror of EmitJoinParts: one source of `count` registers becomes `count` destinations of one
// register each, with the slots unchanged. Instructions that follow may then name a single part
// such as D(0, 0).
RETVAL CGen4ChannelParallelShaderDecomposer::EmitSplitParts(const uint32_t* parts, unsigned int count,
                                                            CGen4LIRInstructionList* list)
{
    CGen4CommonSplitInstruction* split = nullptr;
    const RETVAL result = CGen4CommonSplitInstruction::Create(GetPlatform(), GEN4_COMMONIL_SPLITREG_FIXED,
                                                              GetExecutionSize(), count, 1, split);
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int p = 0; p < count; ++p)
    {
        Src(*split, 0, p) = parts[p];
        Dst(*split, p) = parts[p];
    }
    return AddToList(split, list);
}

// Loads what an instruction needs before its arithmetic: the first `count` sources, then the old
// destination if the write is partial, then the predicate if asked for and present. Callers whose
// sources need different masks load those themselves and pass a count of 0. Pass `predicate` as
// false when a comparison is about to write F(0), and load the predicate after that comparison has
// been consumed.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadFrame(const CShaderInstruction& instruction, unsigned int count,
                                                       uint32_t mask, bool predicate, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int s = 0; s < count && Succeeded(result); ++s)
    {
        result = LoadSourceRegister(init, instruction, s, {uint8_t(mask)}, list);
    }
    if (Succeeded(result) && !IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    if (Succeeded(result) && predicate && IsPredicated(instruction))
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    return result;
}

namespace
{

// Source `k` of `alu` from IR source `source` at operand register `reg`; the modifiers stay off where
// the loader applied them (`tested`).
void SetIRSource(CGen4ChannelParallelShaderDecomposer& decomposer, CGen4LIRInstruction& alu, unsigned int k,
                 const CShaderInstruction& instruction, unsigned int source, uint32_t reg, bool tested)
{
    // `k` and `source` are separate because an instruction may take its operands from later IR
    // sources, as the conditional move does with sources 2 and 3.
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    // Where the loader has already applied negate and absolute, setting them again would apply
    // them twice, and -x would come out as x. The swizzle is passed on in both cases.
    const bool loaded = tested && decomposer.IsIntegerSourceWorkaroundRequired(instruction, source);
    SetSource(alu, k, reg, token.GetSwizzle().Value, !loaded && token.GetNegate(), !loaded && token.GetAbsolute());
}

// The swizzle with its selectors taken from (x, y, z, w) positions `a`, `b`, `c`, `d`.
uint32_t Rotated(SShaderSwizzle swizzle, unsigned int a, unsigned int b, unsigned int c, unsigned int d)
{
    // Composes a fixed reordering with the swizzle the shader already had: the positions choose
    // among its selectors, not among raw components. With the identity swizzle, positions 1, 2, 0,
    // 3 give yzxw; with wzyx they give zywx.
    return SShaderSwizzle::Make(swizzle.Get(a), swizzle.Get(b), swizzle.Get(c), swizzle.Get(d)).Value;
}

bool IsMinMax(unsigned int opcode)
{
    switch (opcode)
    {
    case SHADER_OPCODE_MAX:
    case SHADER_OPCODE_MIN:
    case SHADER_OPCODE_IMAX:
    case SHADER_OPCODE_IMIN:
    case SHADER_OPCODE_UMAX:
    case SHADER_OPCODE_UMIN:
        return true;
    default:
        return false;
    }
}

// Covers the opcodes that end in one two-source instruction. DIV and the comparisons are missing
// because the caller has finished with them before it asks. Minimum and maximum map to a select by
// type, which means nothing until a comparison has filled its flag. On false, `out` is untouched.
bool BinaryForm(unsigned int opcode, GEN4_CPIL_OPCODE& out)
{
    switch (opcode)
    {
    case SHADER_OPCODE_ADD: out = GEN4_CPIL_FADD; return true;
    case SHADER_OPCODE_MUL: out = GEN4_CPIL_FMUL; return true;
    case SHADER_OPCODE_POW: out = GEN4_CPIL_FPOW; return true;
    case SHADER_OPCODE_IADD: out = GEN4_CPIL_IADD; return true;
    case SHADER_OPCODE_AND: out = GEN4_CPIL_AND; return true;
    case SHADER_OPCODE_OR: out = GEN4_CPIL_OR; return true;
    case SHADER_OPCODE_ISHR: out = GEN4_CPIL_ASR; return true;
    case SHADER_OPCODE_SHL: out = GEN4_CPIL_SHL; return true;
    case SHADER_OPCODE_USHR: out = GEN4_CPIL_SHR; return true;
    case SHADER_OPCODE_XOR: out = GEN4_CPIL_XOR; return true;
    case SHADER_OPCODE_MAX:
    case SHADER_OPCODE_MIN: out = GEN4_CPIL_FSEL; return true;
    case SHADER_OPCODE_IMAX:
    case SHADER_OPCODE_IMIN: out = GEN4_CPIL_ISEL; return true;
    case SHADER_OPCODE_UMAX:
    case SHADER_OPCODE_UMIN: out = GEN4_CPIL_USEL; return true;
    default: return false;
    }
}

// The compare of a select: 42, 43, 44 for the F, D and UD selects.
GEN4_CPIL_OPCODE SelectCompare(GEN4_CPIL_OPCODE select)
{
    // Tests for two of the selects and treats whatever is left as unsigned, so it must be given a
    // select opcode. The float case uses FCMPN, whereas SETP and the conditional move use FCMP.
    return select == GEN4_CPIL_FSEL ? GEN4_CPIL_FCMPN : select == GEN4_CPIL_ISEL ? GEN4_CPIL_ICMP : GEN4_CPIL_UCMP;
}

bool IsInfinityComparison(unsigned int comparison)
{
    // These are the comparisons whose answer depends on equality. For two equal infinities a
    // strict less or greater is false anyway, so those do not need the workaround.
    return comparison == SHADER_COMPARISON_EQ || comparison == SHADER_COMPARISON_GE ||
           comparison == SHADER_COMPARISON_NE || comparison == SHADER_COMPARISON_LE;
}

// The comparison workaround of byte 18.
constexpr uint32_t kComparisonWorkaroundByte = 18;
constexpr uint32_t kComparisonWorkaroundBit = 3;

} // namespace

// Both sources and, for a partial write, the old destination are loaded first, and then one of
// four paths follows: comparison, division, minimum or maximum, or a plain instruction. F(0)
// serves both as the result of a comparison and as the instruction's predicate, so the paths that
// compare build their result elsewhere, then load the predicate and finish with a predicated move.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeBinarySIMDInstruction(const CShaderInstruction& instruction,
                                                                            CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    const bool predicated = IsPredicated(instruction);
    const uint32_t mask = WriteMask(instruction);
    const unsigned int n = Width();
    // A comparison may write a predicate register instead of a general one. The flag is then the
    // result itself, and the mask of ones and zeros is not built.
    const bool toPredicate = instruction.GetDestinationRegister(0).GetFile() == SHADER_FILE_PREDICATE;
    const bool compare = opcode == SHADER_OPCODE_SETP || opcode == 99 || opcode == 100;
    uint32_t pool0[8] = {};
    uint32_t pool1[8] = {};
    for (unsigned int p = 0; p < n && p < 8; ++p)
    {
        pool0[p] = D(0, p);
        pool1[p] = D(1, p);
    }

    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(mask)}, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 1, {uint8_t(mask)}, list);
    }
    if (Succeeded(result) && !IsFullWrite(instruction))
    {
        result = toPredicate ? LoadPredicateRegister(init, instruction, 0, list)
                             : LoadDestinationRegister(init, instruction, 0, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // POW is the one opcode on the final path that is created over the full width, so its
    // destination parts are joined before it and split after it. The other opcodes there write a
    // single destination register.
    const bool bracketPow = opcode == SHADER_OPCODE_POW && n >= 2;
    if (bracketPow)
    {
        result = EmitJoinParts(pool0, n, list);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    // Equal infinities compare equal only with the workaround; modified sources are made plain first.
    bool infinity = false;
    if (opcode == SHADER_OPCODE_SETP && IsWorkaroundSet(kComparisonWorkaroundByte, kComparisonWorkaroundBit) &&
        IsInfinityComparison(instruction.GetHeader().GetComparison()))
    {
        infinity = true;
        for (unsigned int s = 0; s < 2; ++s)
        {
            const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(s);
            if (!token.GetNegate() && !token.GetAbsolute() && token.GetSwizzle().IsIdentity())
            {
                continue;
            }
            CGen4CPALUInstruction* move = nullptr;
            result = NewLoweredALU(GEN4_CPIL_FMOV, 1, false, instruction, move);
            if (!Succeeded(result))
            {
                return result;
            }
            // The move rewrites the operand register in place with its swizzle and modifiers
            // applied. It covers all components because the comparison then reads the register
            // with an identity swizzle.
            SetDest(*move, 0, S(s, 0), kAll);
            SetSource(*move, 0, S(s, 0), token.GetSwizzle().Value, token.GetNegate(), token.GetAbsolute());
            result = AddToList(move, list);
            if (!Succeeded(result))
            {
                return result;
            }
        }
    }

    if (compare)
    {
        const GEN4_CPIL_OPCODE cmp =
            opcode == SHADER_OPCODE_SETP ? GEN4_CPIL_FCMP : opcode == 99 ? GEN4_CPIL_ICMP : GEN4_CPIL_UCMP;
        CGen4CPComparisonInstruction* comparison = nullptr;
        result = NewLoweredCompare(cmp, 0, instruction, comparison);
        if (!Succeeded(result))
        {
            return result;
        }
        if (toPredicate)
        {
            // With a predicate destination the write mask belongs on the flag. Otherwise the
            // comparison leaves its mask alone, and the moves that turn the flag into register
            // values carry the mask instead.
            comparison->m_pWriteMask[0] = mask;
        }
        comparison->SetComparison(SHADER_COMPARISON(instruction.GetHeader().GetComparison()));
        comparison->SetInfinityWorkaroundEnable(infinity);
        if (infinity)
        {
            // The moves above have already applied swizzle, negate and absolute. Taking them from
            // the IR source again would apply them a second time.
            SetSource(*comparison, 0, S(0, 0));
            SetSource(*comparison, 1, S(1, 0));
        }
        else
        {
            SetIRSource(*this, *comparison, 0, instruction, 0, S(0, 0), true);
            SetIRSource(*this, *comparison, 1, instruction, 1, S(1, 0), true);
        }
        result = AddToList(comparison, list);
        if (!Succeeded(result) || toPredicate)
        {
            return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
        }
        // All ones where the comparison held, zeros elsewhere.
        const uint32_t r = predicated ? D(1, 0) : D(0, 0);
        CGen4CPALUInstruction* zero = nullptr;
        result = NewLoweredALU(GEN4_CPIL_MOV_I, 1, false, instruction, zero);
        if (!Succeeded(result))
        {
            return result;
        }
        // The zeros go in first, unpredicated, and the ones then overwrite them where the flag is
        // set. In the opposite order the zeros would wipe out the ones.
        SetDest(*zero, 0, r, mask);
        zero->m_pImmediates[0] = 0;
        result = AddToList(zero, list);
        CGen4CPALUInstruction* ones = nullptr;
        if (Succeeded(result))
        {
            result = NewLoweredALU(GEN4_CPIL_MOV_I, 1, true, instruction, ones);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        // Replaces the IR predicate that NewLoweredALU attached: this move is governed by the
        // comparison result in F(0), not inverted.
        SetFlag(*ones, F(0), false);
        SetDest(*ones, 0, r, mask);
        ones->m_pImmediates[0] = 0xFFFFFFFFu;
        result = AddToList(ones, list);
        if (Succeeded(result) && predicated)
        {
            // The ones have been written, so the comparison result is no longer needed and F(0)
            // can take the instruction's own predicate for the final move.
            result = LoadPredicateRegister(init, instruction, 0, list);
            CGen4CPALUInstruction* move = nullptr;
            if (Succeeded(result))
            {
                // An integer move, because the all-ones pattern is a NaN when read as a float, and
                // the result has to arrive as exact bits.
                result = NewLoweredALU(GEN4_CPIL_IMOV, 1, true, instruction, move);
            }
            if (Succeeded(result))
            {
                SetDest(*move, 0, D(0, 0), mask);
                SetSource(*move, 0, r);
                result = AddToList(move, list);
            }
        }
        return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
    }

    if (opcode == SHADER_OPCODE_DIV)
    {
        // source 0 * (1 / source 1): the reciprocal of the plain divisor, its modifiers on the product.
        if (predicated)
        {
            // The division makes no comparison, so F(0) is free and the predicate can be loaded at
            // the start. Only the product uses it; the reciprocal goes to the scratch registers
            // D(1, p) and may run in each channel.
            result = LoadPredicateRegister(init, instruction, 0, list);
        }
        CGen4CPALUInstruction* rcp = nullptr;
        if (Succeeded(result))
        {
            result = CreateMathInstruction(GEN4_CPIL_FRCP, GetExecutionSize(), n, false, rcp);
        }
        if (!Succeeded(result) || rcp == nullptr)
        {
            return Succeeded(result) ? RETVAL_FAILURE : result;
        }
        rcp->m_Flags = FlagBit(instruction);
        // Swizzle and modifiers can wait for the product because the reciprocal works per
        // component and keeps the sign. For 6 / |b| with b = -3, the reciprocal is -1/3, its
        // absolute value 1/3 and the product 2. All components are computed, since the divisor's
        // swizzle may pick any of them.
        SetSource(*rcp, 0, S(1, 0));
        SetDest(*rcp, 0, pool1, kAll);
        result = AddToList(rcp, list);
        if (Succeeded(result) && n == 2)
        {
            result = EmitSplitParts(pool1, n, list);
        }
        CGen4CPALUInstruction* mul = nullptr;
        if (Succeeded(result))
        {
            result = NewLoweredALU(GEN4_CPIL_FMUL, 1, predicated, instruction, mul);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        SetDest(*mul, 0, D(0, 0), mask);
        mul->SetDestinationSaturate(0, Saturate(instruction));
        SetIRSource(*this, *mul, 0, instruction, 0, S(0, 0), false);
        // Operand 1 takes its swizzle and modifiers from IR source 1 but its register from D(1,
        // 0), where the reciprocal is.
        SetIRSource(*this, *mul, 1, instruction, 1, D(1, 0), false);
        result = AddToList(mul, list);
        return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
    }

    GEN4_CPIL_OPCODE cpil = GEN4_CPIL_FADD;
    const bool minMax = IsMinMax(opcode);
    // Minimum and maximum are left out because their comparison is about to overwrite F(0). Their
    // predicate is loaded later by EmitPredicatedResultMove.
    if (predicated && !minMax)
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    if (!BinaryForm(opcode, cpil))
    {
        return RETVAL_FAILURE;
    }
    const bool integerTest = opcode == SHADER_OPCODE_IMAX || opcode == SHADER_OPCODE_IMIN;
    if (minMax)
    {
        CGen4CPComparisonInstruction* comparison = nullptr;
        result = NewLoweredCompare(SelectCompare(cpil), 0, instruction, comparison);
        if (!Succeeded(result))
        {
            return result;
        }
        const bool maximum = opcode == SHADER_OPCODE_MAX || opcode == SHADER_OPCODE_IMAX || opcode == SHADER_OPCODE_UMAX;
        // The select takes source 0 where the comparison held and source 1 elsewhere. For the
        // maximum of 3 and 5, 3 >= 5 is false and 5 is taken; for the minimum, 3 < 5 is true and 3
        // is taken.
        comparison->SetComparison(maximum ? SHADER_COMPARISON_GE : SHADER_COMPARISON_LT);
        SetIRSource(*this, *comparison, 0, instruction, 0, S(0, 0), integerTest);
        SetIRSource(*this, *comparison, 1, instruction, 1, S(1, 0), integerTest);
        result = AddToList(comparison, list);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    CGen4CPALUInstruction* alu = nullptr;
    result = NewLoweredALU(cpil, opcode == SHADER_OPCODE_POW ? n : 1, predicated && !minMax, instruction, alu);
    if (!Succeeded(result))
    {
        return result;
    }
    if (minMax)
    {
        // The select was created unpredicated and gets the comparison result here as the flag that
        // chooses between its sources.
        SetFlag(*alu, F(0), false);
    }
    SetIRSource(*this, *alu, 0, instruction, 0, S(0, 0), true);
    SetIRSource(*this, *alu, 1, instruction, 1, S(1, 0), true);
    if (minMax && predicated)
    {
        // A predicated select cannot write D(0, 0) directly, since its flag is the comparison and
        // not the predicate. It reuses the first operand's register, which nothing later reads
        // except the move that follows.
        SetDest(*alu, 0, S(0, 0), mask);
    }
    else
    {
        SetDest(*alu, 0, pool0, mask);
    }
    alu->SetDestinationSaturate(0, Saturate(instruction));
    result = AddToList(alu, list);
    if (Succeeded(result) && minMax && predicated)
    {
        result = EmitPredicatedResultMove(instruction, S(0, 0), mask, true, list);
    }
    if (Succeeded(result) && bracketPow)
    {
        result = EmitSplitParts(pool0, n, list);
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

// Handles the three multiply-add types, which differ only in the instruction created. The opcode
// is checked before the loads, so an unsupported one leaves the list unchanged. No comparison is
// involved, so the predicate can be loaded with the sources and put straight on the instruction.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeTernarySIMDInstruction(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    const unsigned int opcode = instruction.GetOpcode();
    const bool predicated = IsPredicated(instruction);
    if (opcode != SHADER_OPCODE_MAD && opcode != SHADER_OPCODE_IMAD && opcode != SHADER_OPCODE_UMAD)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = LoadFrame(instruction, 3, WriteMask(instruction), true, list);
    if (!Succeeded(result))
    {
        return result;
    }
    CGen4CPALUInstruction* alu = nullptr;
    switch (opcode)
    {
    case SHADER_OPCODE_MAD: result = CreateFMADInstruction(GetExecutionSize(), 1, predicated, alu); break;
    case SHADER_OPCODE_IMAD:
        result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_IMAD, GetExecutionSize(), 1, predicated, alu);
        break;
    case SHADER_OPCODE_UMAD:
        result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_UMAD, GetExecutionSize(), 1, predicated, alu);
        break;
    default: return RETVAL_FAILURE;
    }
    if (!Succeeded(result) || alu == nullptr)
    {
        return Succeeded(result) ? RETVAL_FAILURE : result;
    }
    // The instruction comes from a plain create call in each case, not from NewLoweredALU, so the
    // flag and the predicate have to be added here.
    alu->m_Flags = FlagBit(instruction);
    if (predicated)
    {
        SetPredicate(*alu, instruction, F(0));
    }
    SetDest(*alu, 0, D(0, 0), WriteMask(instruction));
    alu->SetDestinationSaturate(0, Saturate(instruction));
    for (unsigned int s = 0; s < 3; ++s)
    {
        SetIRSource(*this, *alu, s, instruction, s, S(s, 0), true);
    }
    result = AddToList(alu, list);
    return Succeeded(result) ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
                             : result;
}

// Conditional move: sources 0 and 1 are compared with the comparison from the header, and the flag
// selects source 2 where it held and source 3 elsewhere. The comparison and the select must agree
// in type, so the two opcodes are chosen as a pair.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeQuaternarySIMDInstruction(const CShaderInstruction& instruction,
                                                                                CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    GEN4_CPIL_OPCODE cmp = GEN4_CPIL_FCMP;
    GEN4_CPIL_OPCODE select = GEN4_CPIL_FSEL;
    switch (opcode)
    {
    case SHADER_OPCODE_MOVC: break;
    case SHADER_OPCODE_IMOVC: cmp = GEN4_CPIL_ICMP; select = GEN4_CPIL_ISEL; break;
    case SHADER_OPCODE_UMOVC: cmp = GEN4_CPIL_UCMP; select = GEN4_CPIL_USEL; break;
    default: return RETVAL_FAILURE;
    }
    const bool predicated = IsPredicated(instruction);
    const uint32_t mask = WriteMask(instruction);
    // The predicate is deliberately not loaded here: the comparison writes F(0) next and would
    // destroy it. The predicated case loads it in the result move at the end.
    RETVAL result = LoadFrame(instruction, 4, mask, false, list);
    CGen4CPComparisonInstruction* comparison = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredCompare(cmp, 0, instruction, comparison);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    comparison->SetComparison(SHADER_COMPARISON(instruction.GetHeader().GetComparison()));
    SetIRSource(*this, *comparison, 0, instruction, 0, S(0, 0), true);
    SetIRSource(*this, *comparison, 1, instruction, 1, S(1, 0), true);
    result = AddToList(comparison, list);
    CGen4CPALUInstruction* alu = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(select, 1, false, instruction, alu);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // Same arrangement as for SETP: when the instruction is predicated the select writes the
    // scratch register D(1, 0), and the result move copies only the enabled channels to D(0, 0).
    const uint32_t r = predicated ? D(1, 0) : D(0, 0);
    SetFlag(*alu, F(0), false);
    SetDest(*alu, 0, r, mask);
    alu->SetDestinationSaturate(0, Saturate(instruction));
    SetIRSource(*this, *alu, 0, instruction, 2, S(2, 0), true);
    SetIRSource(*this, *alu, 1, instruction, 3, S(3, 0), true);
    result = AddToList(alu, list);
    if (Succeeded(result) && predicated)
    {
        result = EmitPredicatedResultMove(instruction, r, mask, true, list);
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

// Each destination component has its own source register, with the component number as the source
// number. A mask of x and z, for example, loads sources 0 and 2 and emits two moves. Sources of
// components that are not written are not loaded.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeMOVSWZInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    if (instruction.GetOpcode() != SHADER_OPCODE_SWZ)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mask = WriteMask(instruction);
    const bool predicated = IsPredicated(instruction);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        if (mask & (1u << c))
        {
            result = LoadSourceRegister(init, instruction, c, g_cInitShaderWriteMask, list);
        }
    }
    if (Succeeded(result))
    {
        // The sources are loaded already, so a count of 0 asks just for the old destination and
        // the predicate.
        result = LoadFrame(instruction, 0, mask, true, list);
    }
    uint32_t pool0[8] = {};
    for (unsigned int p = 0; p < Width() && p < 8; ++p)
    {
        pool0[p] = D(0, p);
    }
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        CGen4CPALUInstruction* move = nullptr;
        result = NewLoweredALU(GEN4_CPIL_FMOV, Width(), predicated, instruction, move);
        if (!Succeeded(result))
        {
            return result;
        }
        // Each move writes one component of the same destination, so the moves together build up
        // the register. Because they read the S registers and not D, their order does not matter.
        SetDest(*move, 0, pool0, 1u << c);
        move->SetDestinationSaturate(0, Saturate(instruction));
        SetIRSource(*this, *move, 0, instruction, c, S(c, 0), false);
        result = AddToList(move, list);
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

// Normalises in three steps: the dot product of the source with itself, its reciprocal square
// root, and the source times that factor. For (3, 0, 4) the dot product is 25, the factor 0.2 and
// the result (0.6, 0, 0.8). The first two steps work unpredicated in the D(1, p) registers; only
// the product carries the predicate, the write mask and the saturate.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeUnaryVectorInstruction(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    uint32_t loadMask = 0;
    GEN4_CPIL_OPCODE dot = GEN4_CPIL_FDP2;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_NRM2: loadMask = 0x3; break;
    case SHADER_OPCODE_NRM3: loadMask = 0x7; dot = GEN4_CPIL_FDP3; break;
    case SHADER_OPCODE_NRM4: loadMask = 0xF; dot = GEN4_CPIL_FDP4; break;
    default: return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    const bool predicated = IsPredicated(instruction);
    const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(0);
    uint32_t pool1[8] = {};
    for (unsigned int p = 0; p < n && p < 8; ++p)
    {
        pool1[p] = D(1, p);
    }
    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(loadMask)}, list);
    CGen4CPALUInstruction* product = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(dot, 1, false, instruction, product);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*product, 0, D(1, 0), kAll);
    // Negate and absolute are left off because they vanish in the squares. The swizzle has to
    // stay, since it decides which components enter the length. The modifiers are applied once, on
    // the final product.
    SetSource(*product, 0, S(0, 0), source.GetSwizzle().Value);
    SetSource(*product, 1, S(0, 0), source.GetSwizzle().Value);
    result = AddToList(product, list);
    if (Succeeded(result) && n >= 2)
    {
        // The dot product wrote just D(1, 0), but the join reads the other parts of the width as
        // well, so D(1, 1) is given a definition first.
        result = EmitInit(D(1, 1), list);
        if (Succeeded(result))
        {
            result = EmitJoinParts(pool1, n, list);
        }
    }
    CGen4CPALUInstruction* rsq = nullptr;
    if (Succeeded(result))
    {
        result = CreateMathInstruction(GEN4_CPIL_FRSQ, GetExecutionSize(), n, false, rsq);
    }
    if (!Succeeded(result) || rsq == nullptr)
    {
        return Succeeded(result) ? RETVAL_FAILURE : result;
    }
    rsq->m_Flags = FlagBit(instruction);
    // The factor is needed once per channel, so only x is written. The product below therefore
    // reads it with swizzle 0x00, which repeats x in each component.
    SetDest(*rsq, 0, pool1, 0x1);
    SetSource(*rsq, 0, D(1, 0));
    result = AddToList(rsq, list);
    if (Succeeded(result) && n == 2)
    {
        result = EmitSplitParts(pool1, n, list);
    }
    if (Succeeded(result))
    {
        // The destination and predicate are first needed by the product. No source is requested,
        // because S(0, 0) is still intact from the load at the top.
        result = LoadFrame(instruction, 0, 0, true, list);
    }
    CGen4CPALUInstruction* mul = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(GEN4_CPIL_FMUL, 1, predicated, instruction, mul);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*mul, 0, D(0, 0), WriteMask(instruction));
    mul->SetDestinationSaturate(0, Saturate(instruction));
    SetIRSource(*this, *mul, 0, instruction, 0, S(0, 0), false);
    SetSource(*mul, 1, D(1, 0), 0x00);
    result = AddToList(mul, list);
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

// Each opcode fixes which source components are loaded, independent of the write mask: a DP4 that
// writes only x still reads four components of both sources. The arithmetic then goes through
// `emit`, in which each step writes D(0, 0), so the S registers stay unchanged for later steps.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeBinaryVectorInstruction(const CShaderInstruction& instruction,
                                                                              CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    const uint32_t mask = WriteMask(instruction);
    uint32_t masks[2] = {mask, mask};
    GEN4_CPIL_OPCODE dot = GEN4_CPIL_FDP3;
    switch (opcode)
    {
    // A cross product's component reads the other two of x, y and z, whatever it writes.
    case SHADER_OPCODE_XPD: masks[0] = masks[1] = 0x7; break;
    case SHADER_OPCODE_DP2: masks[0] = masks[1] = 0x3; dot = GEN4_CPIL_FDP2; break;
    case SHADER_OPCODE_DP3: masks[0] = masks[1] = 0x7; break;
    case SHADER_OPCODE_DP4: masks[0] = masks[1] = 0xF; dot = GEN4_CPIL_FDP4; break;
    // The homogeneous dot product reads x, y and z of the first source but also w of the second,
    // so the two load masks differ.
    case SHADER_OPCODE_DPH: masks[0] = 0x7; masks[1] = 0xF; break;
    default: return RETVAL_FAILURE;
    }
    const bool predicated = IsPredicated(instruction);
    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(masks[0])}, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 1, {uint8_t(masks[1])}, list);
    }
    if (Succeeded(result))
    {
        result = LoadFrame(instruction, 0, 0, true, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const SShaderSourceRegisterToken& a = instruction.GetSourceRegister(0);
    const SShaderSourceRegisterToken& b = instruction.GetSourceRegister(1);
    // One instruction of the sequence, predicated like the IR instruction.
    const auto emit = [&](GEN4_CPIL_OPCODE op, bool fmad, uint32_t destinationMask, bool saturate,
                          const auto& fill) -> RETVAL {
        CGen4CPALUInstruction* alu = nullptr;
        // With `fmad` set, `op` is ignored and CreateFMADInstruction is used. That call sets
        // neither flag nor predicate, so both are added below; NewLoweredALU has done so already.
        RETVAL made = fmad ? CreateFMADInstruction(GetExecutionSize(), 1, predicated, alu)
                           : NewLoweredALU(op, 1, predicated, instruction, alu);
        if (!Succeeded(made) || alu == nullptr)
        {
            return Succeeded(made) ? RETVAL_FAILURE : made;
        }
        if (fmad)
        {
            alu->m_Flags = FlagBit(instruction);
            if (predicated)
            {
                SetPredicate(*alu, instruction, F(0));
            }
        }
        SetDest(*alu, 0, D(0, 0), destinationMask);
        alu->SetDestinationSaturate(0, saturate);
        fill(*alu);
        return AddToList(alu, list);
    };
    const bool saturate = Saturate(instruction);
    switch (opcode)
    {
    case SHADER_OPCODE_DPH:
        // The first step stays unsaturated because it is only a partial sum. If the three products
        // add up to 1.5 and w is -1, the result is 0.5, whereas clamping 1.5 to 1 first would give
        // 0.
        result = emit(GEN4_CPIL_FDP3, false, mask, false, [&](CGen4CPALUInstruction& alu) {
            SetIRSource(*this, alu, 0, instruction, 0, S(0, 0), false);
            SetIRSource(*this, alu, 1, instruction, 1, S(1, 0), false);
        });
        if (Succeeded(result))
        {
            result = emit(GEN4_CPIL_FADD, false, mask, saturate, [&](CGen4CPALUInstruction& alu) {
                SetSource(alu, 0, D(0, 0));
                // Multiplying a two-bit selector by 0x55 repeats it in the four fields of the
                // swizzle. With the identity swizzle Get(3) is 3 and the result 0xFF, so w of the
                // second source is added to each written component, with that source's modifiers.
                SetSource(alu, 1, S(1, 0), 0x55u * b.GetSwizzle().Get(3), b.GetNegate(), b.GetAbsolute());
            });
        }
        break;
    case SHADER_OPCODE_XPD:
        // a.yzx * b.zxy - a.zxy * b.yzx; w = 1.0.
        result = emit(GEN4_CPIL_FMUL, false, mask & 0x7u, false, [&](CGen4CPALUInstruction& alu) {
            // The subtracted product is computed first, with the second factor's negate flipped so
            // that the next step can simply add it. For x this is a.z * -b.y. It is not saturated,
            // since a clamp would turn a negative partial result into 0.
            SetSource(alu, 0, S(0, 0), Rotated(a.GetSwizzle(), 2, 0, 1, 3), a.GetNegate(), a.GetAbsolute());
            SetSource(alu, 1, S(1, 0), Rotated(b.GetSwizzle(), 1, 2, 0, 3), !b.GetNegate(), b.GetAbsolute());
        });
        if (Succeeded(result))
        {
            result = emit(GEN4_CPIL_FMAD, true, mask & 0x7u, saturate, [&](CGen4CPALUInstruction& alu) {
                SetSource(alu, 0, S(0, 0), Rotated(a.GetSwizzle(), 1, 2, 0, 3), a.GetNegate(), a.GetAbsolute());
                SetSource(alu, 1, S(1, 0), Rotated(b.GetSwizzle(), 2, 0, 1, 3), b.GetNegate(), b.GetAbsolute());
                // Adds the negated product left in D(0, 0) to a.yzx * b.zxy. For x the outcome is
                // a.y * b.z - a.z * b.y. Both steps carry the same predicate and mask, so a
                // disabled channel keeps its old value through both.
                SetSource(alu, 2, D(0, 0));
            });
        }
        if (Succeeded(result))
        {
            // Only w is addressed here, and the two steps before it masked w out, so neither
            // disturbs the other. If the instruction does not write w, the mask is 0 and this move
            // changes no component.
            result = emit(GEN4_CPIL_MOV_I, false, mask & 0x8u, saturate,
                          [&](CGen4CPALUInstruction& alu) { alu.m_pImmediates[0] = 0x3F800000u; });
        }
        break;
    default:
        result = emit(dot, false, mask, saturate, [&](CGen4CPALUInstruction& alu) {
            SetIRSource(*this, alu, 0, instruction, 0, S(0, 0), false);
            SetIRSource(*this, alu, 1, instruction, 1, S(1, 0), false);
        });
        break;
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

// Creates the bare FMAD only. The callers add the header flag, the predicate, the operands and the
// saturate, and put it on the list.
RETVAL CGen4ChannelParallelShaderDecomposer::CreateFMADInstruction(unsigned int executionSize,
                                                                   unsigned int destinationSize, bool predicated,
                                                                   CGen4CPALUInstruction*& out)
{
    return CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMAD, executionSize, destinationSize, predicated,
                                         out);
}

} // namespace GHAL3D
