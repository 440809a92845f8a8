// CGen4ChannelSerialShaderDecomposer: the element-wise arithmetic. The step emitter and the frame
// every per-component handler shares (loads of all written components, the emission per component
// and pass, the stores x to w), and on it the one-, two-, three- and four-source handlers,
// minimum and maximum, interpolation and the extended swizzle.
#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{
namespace cslowering
{

namespace
{

// Fallback that Registers returns for operands without a register of their own, such as
// immediates. It has two entries because Emit reads up to two registers per operand, so the
// pointer can be used without a null check.
const uint32_t kNoRegisters[2] = {0, 0};

} // namespace

// Each handler builds one emitter on its stack, sends all its loads, steps and stores through it
// and returns the emitter's result. The list may be null here; Emit tests for that before it
// appends.
CStepEmitter::CStepEmitter(CGen4ChannelSerialShaderDecomposer& decomposer, const CShaderInstruction& instruction,
                           CGen4LIRInstructionList* list)
    : m_Decomposer(decomposer), m_Instruction(instruction), m_pList(list)
{
}

// Lets a handler give up from inside a component callback, where it has no return value of its
// own: the failure is recorded and the guarded calls after it emit nothing.
void CStepEmitter::Refuse()
{
    Run(RETVAL_FAILURE);
}

// Records a result only while Ok() holds, so the first failure is kept and a later success cannot
// hide it. Handlers can therefore chain steps without testing each one.
void CStepEmitter::Run(RETVAL result)
{
    if (Ok())
    {
        m_Result = result;
    }
}

unsigned int CStepEmitter::Passes() const
{
    const CGen4ChannelSerialShaderSymbolTable* table = m_Decomposer.GetChannelSerialSymbolTable();
    const unsigned int passes = table != nullptr ? table->m_PassCount : 0;
    // Clamped to two because the register and flag tables are indexed by pass 0 or 1. Without a
    // symbol table the count is zero, and loops over the passes do nothing.
    return passes > 2 ? 2 : passes;
}

unsigned int CStepEmitter::Mask(unsigned int destination) const
{
    return m_Instruction.GetDestinationRegister(destination).GetWriteMask();
}

bool CStepEmitter::Saturate(unsigned int destination) const
{
    return m_Instruction.GetDestinationRegister(destination).GetSaturate();
}

bool CStepEmitter::Negate(unsigned int source) const
{
    return m_Instruction.GetSourceRegister(source).GetNegate();
}

bool CStepEmitter::Absolute(unsigned int source) const
{
    return m_Instruction.GetSourceRegister(source).GetAbsolute();
}

SOperand CStepEmitter::AsStands(SOperand operand, unsigned int m) const
{
    return Modified(operand, Negate(m), Absolute(m));
}

// For steps that must respect the integer source workaround: where the decomposer reports it for
// source m, the operand goes out with negate and absolute both cleared. AsStands skips that test
// and applies the instruction's modifiers as written.
SOperand CStepEmitter::WithModifiers(SOperand operand, unsigned int m) const
{
    if (m_Decomposer.IsIntegerSourceWorkaroundRequired(m_Instruction, m))
    {
        return Modified(operand, false, false);
    }
    return AsStands(operand, m);
}

// Gives the step the predication of the shader instruction. A predicated step reads flag 0, so the
// predicate must be in that slot when the step runs; a handler whose compare also writes flag 0
// has to load the predicate after the compare's flag has been used.
SStep CStepEmitter::LikeIR(SStep step) const
{
    step.predicated = Predicated();
    if (step.predicated)
    {
        step.flagSource = 0;
        step.inverse = PredicateInverse();
    }
    return step;
}

// For the step that computes the final value before a possible Merge. It adds saturation and the
// flag bit but no predication, since a select already spends its flag source on the compare.
SStep CStepEmitter::AsResult(SStep step) const
{
    step.saturate[0] = Saturate();
    step.flagBit = FlagBit();
    return step;
}

// Second half of a predicated select: the complete value sits in another register and is moved to
// D0 only in the lanes the predicate enables, the others keeping what D0 held. It needs the
// predicate in flag 0 and does not saturate, as the value was saturated when it was computed.
void CStepEmitter::Merge(unsigned int component, const SOperand& from)
{
    SStep merge = LikeIR(Alu(GEN4_CSIL_MOV_F));
    merge.dest[0] = Dst(0, component);
    merge.source[0] = from;
    Round(merge);
}

// Maps an operand to its registers for pass p. The returned pointer refers to the symbol table or
// to kNoRegisters, so it is only borrowed.
const uint32_t* CStepEmitter::Registers(const SOperand& operand, unsigned int p) const
{
    const CGen4ChannelSerialShaderSymbolTable* table = m_Decomposer.GetChannelSerialSymbolTable();
    // Checked before any lookup because component and pass index the tables directly. The
    // component limit holds for scratch operands too, although their lookup does not use the
    // component.
    if (table == nullptr || p >= 2 || operand.component >= 4)
    {
        return kNoRegisters;
    }
    if (operand.kind == SOperand::kSource && operand.slot < 9)
    {
        return table->m_ConstantBroadcastPool[operand.slot][operand.component][p];
    }
    if (operand.kind == SOperand::kDestination && operand.slot < 5)
    {
        return table->m_SystemValuePool[operand.slot][operand.component][p];
    }
    if (operand.kind == SOperand::kScratch)
    {
        // There is one scratch entry per pass and the slot is ignored, so two scratch operands in
        // the same pass share a register.
        return table->m_IndexTemporaries[0][p];
    }
    return kNoRegisters;
}

namespace
{

// Builds the bare instruction for a step: opcode, size, predication, saturation and comparison.
// Registers, flags, source modifiers and immediates are left to Emit, which fills them in the same
// way for every family.
RETVAL Create(CGen4ChannelSerialShaderDecomposer& decomposer, const SStep& step, unsigned int width,
              CGen4LIRInstruction*& out)
{
    out = nullptr;
    const PLATFORM_STR& platform = decomposer.GetPlatform();
    const unsigned int size = decomposer.GetExecutionSize();
    const GEN4_CSIL_OPCODE opcode = GEN4_CSIL_OPCODE(step.opcode);
    // Stays a failure if the family matches no case, so an unknown family is reported instead of
    // yielding an empty success.
    RETVAL result = RETVAL_FAILURE;
    switch (step.family)
    {
    case EFamily::Alu:
    case EFamily::Math:
    case EFamily::Move:
    {
        CGen4CSALUInstruction* alu = nullptr;
        result = step.family == EFamily::Alu
                     ? CGen4CSALUInstruction::Create(platform, opcode, size, width, step.predicated, alu)
                 : step.family == EFamily::Math
                     ? decomposer.CreateMathInstruction(opcode, size, width, step.predicated, alu)
                     : decomposer.CreateMoveInstruction(opcode, size, width, alu);
        if (Succeeded(result) && alu != nullptr)
        {
            // The inverse bit counts only together with predication, so a stale inverse on an
            // unpredicated step has no effect.
            alu->SetPredicateInverse(step.predicated && step.inverse);
            for (unsigned int j = 0; j < 2; ++j)
            {
                alu->SetDestinationSaturate(j, step.saturate[j]);
            }
        }
        out = alu;
        break;
    }
    case EFamily::Compare:
    {
        CGen4CSComparisonInstruction* compare = nullptr;
        result = CGen4CSComparisonInstruction::Create(platform, opcode, size, width, compare);
        if (Succeeded(result) && compare != nullptr)
        {
            compare->SetComparison(SHADER_COMPARISON(step.comparison));
            compare->SetInfinityWorkaroundEnable(step.infinity);
        }
        out = compare;
        break;
    }
    case EFamily::Copy:
    {
        CGen4CommonDataMovementInstruction* copy = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(platform, GEN4_COMMONIL_COPYREG, size, width, copy);
        out = copy;
        break;
    }
    }
    // A success without an instruction becomes a failure, because Emit dereferences the pointer
    // after checking the result alone.
    if (Succeeded(result) && out == nullptr)
    {
        result = RETVAL_FAILURE;
    }
    return result;
}

} // namespace

// Turns one step into one instruction for pass p and appends it to the list. The order is create,
// fill the flag and register slots, set modifiers, convert immediates, set flags and quarter
// control, then append. After an earlier failure it does nothing, so a partly emitted sequence is
// not continued.
void CStepEmitter::Emit(const SStep& step, unsigned int p)
{
    if (!Ok())
    {
        return;
    }
    const CGen4ChannelSerialShaderSymbolTable* table = m_Decomposer.GetChannelSerialSymbolTable();
    // Two registers per operand only when the table keeps two per channel; any other count, or no
    // table, gives one.
    const unsigned int width = table != nullptr && table->m_RegistersPerChannel == 2 ? 2 : 1;
    CGen4LIRInstruction* instruction = nullptr;
    RETVAL result = Create(m_Decomposer, step, width, instruction);
    if (!Succeeded(result))
    {
        Run(result);
        return;
    }
    CGen4LIRInstruction& i = *instruction;
    // Flag slots outside 0 to 2, or a pass beyond 1, give register 0 instead of reading past the
    // table. Each pass has its own register for a slot, so a flag written in pass 0 survives the
    // same step in pass 1.
    const auto flag = [&](int slot) -> uint32_t {
        return table != nullptr && slot >= 0 && slot < 3 && p < 2 ? table->m_FlagRegisters[slot][p] : 0;
    };
    // The flag, when the instruction has one, is operand 0 of its list. Register operands are
    // therefore reached through RegDest and RegSource and not by their plain index.
    if (i.m_FlagDestCount != 0)
    {
        i.m_pDestSlots[i.m_pDestFirstSlot[0]] = flag(step.flagDest);
    }
    if (i.m_FlagSourceCount != 0)
    {
        i.m_pSourceSlots[i.m_pSourceFirstSlot[0]] = flag(step.flagSource);
    }
    for (unsigned int j = 0; j < i.m_RegDestCount && j < 2; ++j)
    {
        const unsigned int operand = i.RegDest(j);
        const uint32_t* registers = Registers(step.dest[j], p);
        // Bounded by the operand's own size as well as by width, so an operand that takes a single
        // register does not spill into the slots of the next one.
        for (unsigned int r = 0; r < width && r < i.m_pDestSize[operand]; ++r)
        {
            i.m_pDestSlots[i.m_pDestFirstSlot[operand] + r] = registers[r];
        }
    }
    // A step describes at most three sources, so further register sources of an instruction are
    // not filled here.
    const unsigned int sources = i.m_RegSourceCount < 3 ? i.m_RegSourceCount : 3;
    for (unsigned int k = 0; k < sources; ++k)
    {
        const unsigned int operand = i.RegSource(k);
        const uint32_t* registers = Registers(step.source[k], p);
        for (unsigned int r = 0; r < width && r < i.m_pSourceSize[operand]; ++r)
        {
            i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + r] = registers[r];
        }
        // Modifiers are set while k still numbers the register sources, before the loop below
        // turns some of them into immediates.
        i.SetSourceNegate(k, step.source[k].negate);
        i.SetSourceAbsolute(k, step.source[k].absolute);
    }
    if (sources == 0 && step.source[0].kind == SOperand::kImmediate && i.m_ImmediateCount != 0)
    {
        // The immediate move holds its value as immediate 0.
        i.m_pImmediates[0] = step.source[0].bits;
    }
    // Runs from the last source down, so whatever a conversion does to the sources after k, those
    // still to be visited lie before it.
    for (unsigned int k = sources; k-- > 0;)
    {
        if (step.source[k].kind == SOperand::kImmediate)
        {
            // An immediate that cannot be marked would leave the instruction reading a register.
            const RETVAL converted = i.ConvertRegSourceToImmediate(k, step.source[k].bits, 0);
            if (!Succeeded(converted))
            {
                i.Release();
                Run(converted);
                return;
            }
        }
    }
    // The flags are reset first and the step's bits added afterwards; the other order would wipe
    // them.
    i.m_Flags = g_cInitGen4LIRInstructionFlags;
    if (step.flagBit)
    {
        i.m_Flags.Value |= SGen4LIRInstructionFlags::kFamily0;
    }
    i.m_Flags.Value |= step.flagByte;
    // Quarters are eight lanes wide, so with 16 lanes or fewer the second pass takes quarter 2,
    // which starts at lane 16. A 32-lane instruction covers every lane and stays at 0. A step with
    // a quarter of its own, zero or more, overrides this below.
    i.m_QuarterControl = p == 0 ? 0 : (i.m_ExecutionSize <= 16 ? 2 : 0);
    if (step.quarter >= 0)
    {
        i.m_QuarterControl = unsigned(step.quarter);
    }
    // The instruction is not in a list yet, so it has to be released here, as on the failed
    // conversion above.
    if (m_pList == nullptr)
    {
        i.Release();
        Run(RETVAL_FAILURE);
        return;
    }
    Run(m_pList->AddInstruction(instruction));
}

// Emits the step for all passes before the caller goes on to its next step. That order works for
// compare and select pairs because registers and flags are separate for each pass.
void CStepEmitter::Round(const SStep& step)
{
    for (unsigned int p = 0; p < Passes(); ++p)
    {
        Emit(step, p);
    }
}

void CStepEmitter::LoadSource(unsigned int source, unsigned int component)
{
    if (Ok())
    {
        Run(m_Decomposer.LoadSourceRegister(g_cInitGen4LIRInstructionFlags, m_Instruction, source, component,
                                            m_pList));
    }
}

void CStepEmitter::LoadDestination(unsigned int destination, unsigned int component)
{
    if (Ok())
    {
        Run(m_Decomposer.LoadDestinationRegister(g_cInitGen4LIRInstructionFlags, m_Instruction, destination,
                                                 component, m_pList));
    }
}

void CStepEmitter::LoadPredicate(unsigned int component)
{
    if (Ok())
    {
        Run(m_Decomposer.LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, m_Instruction, 0, component,
                                               m_pList));
    }
}

void CStepEmitter::Store(unsigned int destination, unsigned int component)
{
    if (Ok())
    {
        Run(m_Decomposer.StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, m_Instruction, destination,
                                                  component, component, m_pList));
    }
}

} // namespace cslowering

using namespace cslowering;

namespace
{

// The CSIL opcode of a one-source operation whose result instruction is the only step; 0 for none.
uint32_t UnaryOpcode(unsigned int ir)
{
    switch (ir)
    {
    case 15: return GEN4_CSIL_FCOS;
    case 22: return GEN4_CSIL_FEXP;
    // Shares its opcode with 22; the handler tells them apart and puts a multiply in front for 23.
    // In the same way 27 shares with 26 and gets a multiply behind it.
    case 23: return GEN4_CSIL_FEXP;
    case 24: return GEN4_CSIL_FFRC;
    case 26: return GEN4_CSIL_FLOG;
    case 27: return GEN4_CSIL_FLOG;
    case 41: return GEN4_CSIL_FINV;
    case 43: return GEN4_CSIL_FRNDD;
    case 46: return GEN4_CSIL_FRSQ;
    case 48: return GEN4_CSIL_FSIN;
    case 51: return GEN4_CSIL_FSQRT;
    case 53: return GEN4_CSIL_GRADIENT_X;
    case 54: return GEN4_CSIL_GRADIENT_Y;
    case 67: return GEN4_CSIL_MOV_D;
    case 85: return GEN4_CSIL_F2D;
    case 86: return GEN4_CSIL_F2UD;
    case 87: return GEN4_CSIL_D2F;
    case 88: return GEN4_CSIL_UD2F;
    case 92: return GEN4_CSIL_NOT_UD;
    case 1: return GEN4_CSIL_MOV_F;
    default: return 0;
    }
}

// Held as bit patterns because an immediate operand carries raw bits, not a float.
constexpr uint32_t kLog2E = 0x3FB8AA3Bu; // 1.442695
constexpr uint32_t kLn2 = 0x3F317218u;   // 0.6931472

// The arithmetic, logic and shift opcodes of the two-source handler; 0 for none.
uint32_t BinaryOpcode(unsigned int ir)
{
    switch (ir)
    {
    case 10: return GEN4_CSIL_ADD_F;
    case 17: return GEN4_CSIL_MUL_F;
    case 36: return GEN4_CSIL_MUL_F;
    case 40: return GEN4_CSIL_FPOW;
    case 61: return GEN4_CSIL_ADD_D;
    case 91: return GEN4_CSIL_AND_UD;
    case 93: return GEN4_CSIL_OR_UD;
    case 94: return GEN4_CSIL_ASR_D;
    case 95: return GEN4_CSIL_SHL_UD;
    case 96: return GEN4_CSIL_SHR_UD;
    case 97: return GEN4_CSIL_XOR_UD;
    default: return 0;
    }
}

// Compare and select of the minima and maxima, and whether the opcode is a maximum.
bool MinMaxOpcodes(unsigned int ir, uint32_t& compare, uint32_t& select, bool& maximum)
{
    maximum = ir == 34 || ir == 64 || ir == 70;
    switch (ir)
    {
    case 34:
    case 35: compare = GEN4_CSIL_CMPN_F; select = GEN4_CSIL_SEL_F; return true;
    case 64:
    case 65: compare = GEN4_CSIL_CMP_D; select = GEN4_CSIL_SEL_D; return true;
    case 70:
    case 71: compare = GEN4_CSIL_CMP_UD; select = GEN4_CSIL_SEL_UD; return true;
    default: return false;
    }
}

uint32_t SetCompareOpcode(unsigned int ir)
{
    return ir == 98 ? uint32_t(GEN4_CSIL_CMP_F) : ir == 99 ? uint32_t(GEN4_CSIL_CMP_D) : ir == 100 ? uint32_t(GEN4_CSIL_CMP_UD) : 0;
}

} // namespace

// One instruction per component and pass, except for 23 and 27, which need a multiply as well. The
// result step is built once per component and emitted for each pass, its predicate loaded
// beforehand because no step here writes flag 0.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeUnarySIMDInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const unsigned int ir = e.Opcode();
    const uint32_t opcode = UnaryOpcode(ir);
    return e.Frame(1, opcode != 0, [&](unsigned int c) {
        SStep result = e.LikeIR(Alu(opcode));
        result.dest[0] = Dst(0, c);
        result.source[0] = e.WithModifiers(Src(0, c), 0);
        // For 27 the logarithm must stay unclamped until it is scaled. With log2(x) = 1.2 the
        // result is 1.2 * 0.693 = 0.832; clamping first would give 1 * 0.693 = 0.693.
        result.saturate[0] = e.Saturate() && ir != 27;
        result.flagBit = e.FlagBit();
        // A move that changes nothing becomes a register copy. Create applies predication and
        // saturation only to the ALU families, so a move that needs either must stay an ALU move.
        if (ir == 1 && !e.Predicated() && !e.Saturate() && !e.Negate(0) && !e.Absolute(0))
        {
            result = Step(EFamily::Copy, GEN4_COMMONIL_COPYREG);
            result.dest[0] = Dst(0, c);
            result.source[0] = Src(0, c);
        }
        if (ir == 67)
        {
            // This opcode is an integer negation done as a move: flipping the modifier negates a
            // plain source, and a source that already carries a negate comes out unchanged.
            result.source[0].negate = !result.source[0].negate;
        }
        SStep scale = Alu(GEN4_CSIL_MUL_F);
        if (ir == 23)
        {
            // exp(x) = exp2(x log2 e), the source scaled in its slot.
            scale.dest[0] = Src(0, c);
            scale.source[0] = Src(0, c);
            scale.source[1] = Imm(kLog2E);
        }
        else if (ir == 27)
        {
            // ln(x) = log2(x) ln 2, saturated only after the multiply.
            scale = e.LikeIR(scale);
            scale.dest[0] = Dst(0, c);
            scale.source[0] = Dst(0, c);
            scale.source[1] = Imm(kLn2);
            scale.saturate[0] = e.Saturate();
        }
        if (e.Predicated())
        {
            e.LoadPredicate(c);
        }
        for (unsigned int p = 0; p < e.Passes(); ++p)
        {
            if (ir == 23)
            {
                e.Emit(scale, p);
            }
            e.Emit(result, p);
            if (ir == 27)
            {
                e.Emit(scale, p);
            }
        }
    });
}

// Handles three groups that differ in how they use flag 0. Arithmetic keeps the predicate there
// from the start. Comparisons and minima or maxima need it for their compare, so they finish the
// value elsewhere, load the predicate afterwards and merge. Any step added here has to respect
// which of the two flag 0 holds at that point.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeBinarySIMDInstruction(const CShaderInstruction& instruction,
                                                                         CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const unsigned int ir = e.Opcode();
    const uint32_t setCompare = SetCompareOpcode(ir);
    uint32_t minMaxCompare = 0, select = 0;
    bool maximum = false;
    const bool minMax = MinMaxOpcodes(ir, minMaxCompare, select, maximum);
    const uint32_t arithmetic = BinaryOpcode(ir);
    // Into a predicate register only a comparison's flag is stored, after the component's last pass;
    // another value there is refused (its lanes would not be the flag of the value).
    const bool predicateFile = instruction.GetDestinationRegister(0).GetFile() == SHADER_FILE_PREDICATE;
    const bool toPredicate = setCompare != 0 && predicateFile;
    const unsigned int comparison = instruction.GetHeader().GetComparison();
    // Comparisons that an infinite operand with a modifier would get wrong take plain values.
    const bool infinity = ir == 98 && IsWorkaroundSet(18, 3) &&
                          (comparison == 2 || comparison == 3 || comparison == 5 || comparison == 6);
    return e.Frame(
        2, setCompare != 0 || ((minMax || arithmetic != 0) && !predicateFile),
        [&](unsigned int c) {
            // Loaded once for all passes, which is possible only because the arithmetic steps do
            // not write flag 0.
            if (arithmetic != 0 && e.Predicated())
            {
                e.LoadPredicate(c);
            }
            SStep plain = Alu(GEN4_CSIL_MOV_F);
            for (unsigned int p = 0; p < e.Passes(); ++p)
            {
                for (unsigned int s = 0; s < 2 && infinity; ++s)
                {
                    // Bakes the modifiers into the source slot with a move, so the compare below
                    // can read the slot without them. Applying them again there would negate
                    // twice.
                    if (e.Negate(s) || e.Absolute(s))
                    {
                        plain.dest[0] = Src(s, c);
                        plain.source[0] = e.AsStands(Src(s, c), s);
                        e.Emit(plain, p);
                    }
                }
                if (setCompare != 0)
                {
                    SStep compare = Step(EFamily::Compare, setCompare);
                    compare.comparison = comparison;
                    compare.infinity = infinity;
                    compare.flagDest = 0;
                    compare.source[0] = infinity ? Src(0, c) : e.WithModifiers(Src(0, c), 0);
                    compare.source[1] = infinity ? Src(1, c) : e.WithModifiers(Src(1, c), 1);
                    e.Emit(compare, p);
                    if (toPredicate)
                    {
                        // Only the flag is wanted, so no value is built; it stays in flag 0 of
                        // each pass until the store after the loop.
                        continue;
                    }
                    const SOperand value = e.Value(c);
                    // The value is built as a mask: zero in all lanes, then all bits set where the
                    // flag is set. The zero must come first, since the second move writes only the
                    // flagged lanes.
                    e.Emit(MoveImmediate(value, 0), p);
                    e.Emit(OnFlag(MoveImmediate(value, 0xFFFFFFFFu), 0, false), p);
                    if (e.Predicated())
                    {
                        // Must follow the moves above, which still read the compare result from
                        // flag 0. It sits inside the pass loop because the compare of the next
                        // pass writes flag 0 again.
                        e.LoadPredicate(c);
                        SStep merge = e.LikeIR(Alu(GEN4_CSIL_MOV_D));
                        merge.dest[0] = Dst(0, c);
                        merge.source[0] = Dst(1, c);
                        e.Emit(merge, p);
                    }
                }
                else if (minMax)
                {
                    SStep compare = Step(EFamily::Compare, minMaxCompare);
                    // The select takes source 0 where the flag is set. For a maximum of 3 and 5, 3
                    // >= 5 fails and 5 is chosen; for a minimum, 3 < 5 holds and 3 is chosen.
                    compare.comparison = maximum ? SHADER_COMPARISON_GE : SHADER_COMPARISON_LT;
                    compare.flagDest = 0;
                    compare.source[0] = e.WithModifiers(Src(0, c), 0);
                    compare.source[1] = e.WithModifiers(Src(1, c), 1);
                    e.Emit(compare, p);
                    SStep choose = Alu(select);
                    choose.flagSource = 0;
                    // With a predicate the chosen value goes back into the slot of source 0, which
                    // nothing reads afterwards except the merge. Writing D0 directly would also
                    // change the lanes the predicate turns off.
                    choose.dest[0] = e.Predicated() ? Src(0, c) : Dst(0, c);
                    choose.source[0] = compare.source[0];
                    choose.source[1] = compare.source[1];
                    choose.saturate[0] = e.Saturate();
                    choose.flagBit = e.FlagBit();
                    e.Emit(choose, p);
                    if (e.Predicated())
                    {
                        // Loaded only after the select, which reads the compare result from the
                        // same flag.
                        e.LoadPredicate(c);
                        SStep merge = e.LikeIR(Alu(GEN4_CSIL_MOV_F));
                        merge.dest[0] = Dst(0, c);
                        merge.source[0] = Src(0, c);
                        e.Emit(merge, p);
                    }
                }
                else
                {
                    if (ir == 17)
                    {
                        // a / b = a (1 / b); b's modifiers go on the reciprocal.
                        SStep reciprocal = Step(EFamily::Math, GEN4_CSIL_FINV);
                        // The reciprocal replaces b in its slot, without modifiers or predicate;
                        // the multiply then applies them. For 6 / -4 with the minus as a modifier,
                        // the slot becomes 0.25 and the multiply computes 6 * -0.25 = -1.5.
                        reciprocal.dest[0] = Src(1, c);
                        reciprocal.source[0] = Src(1, c);
                        e.Emit(reciprocal, p);
                    }
                    SStep operation = e.LikeIR(Alu(arithmetic));
                    operation.dest[0] = Dst(0, c);
                    operation.source[0] = e.WithModifiers(Src(0, c), 0);
                    operation.source[1] = e.WithModifiers(Src(1, c), 1);
                    operation.saturate[0] = e.Saturate();
                    operation.flagBit = e.FlagBit();
                    e.Emit(operation, p);
                }
            }
            if (toPredicate)
            {
                e.Store(0, c);
            }
        },
        !predicateFile);
}

// The two-source handler recognises minima and maxima by their opcode, so both entry points emit
// the same steps.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeMinMaxInstruction(const CShaderInstruction& instruction,
                                                                     CGen4LIRInstructionList* list)
{
    return DecomposeBinarySIMDInstruction(instruction, list);
}

// Covers the multiply-adds and the select on zero (opcode 5). The predicate is loaded first into
// flag 0 and stays valid throughout, because the select puts its compare result into flag 1.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeTernarySIMDInstruction(const CShaderInstruction& instruction,
                                                                          CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const unsigned int ir = e.Opcode();
    const uint32_t multiplyAdd = ir == 33 ? uint32_t(GEN4_CSIL_MAD_F) : ir == 63 ? uint32_t(GEN4_CSIL_MAD_D) : ir == 69 ? uint32_t(GEN4_CSIL_MAD_UD) : 0;
    const unsigned int test = instruction.GetHeader().GetTest();
    return e.Frame(3, multiplyAdd != 0 || ir == 5, [&](unsigned int c) {
        if (e.Predicated())
        {
            e.LoadPredicate(c);
        }
        if (multiplyAdd != 0)
        {
            SStep mad = e.LikeIR(Alu(multiplyAdd));
            mad.dest[0] = Dst(0, c);
            for (unsigned int s = 0; s < 3; ++s)
            {
                mad.source[s] = e.WithModifiers(Src(s, c), s);
            }
            mad.saturate[0] = e.Saturate();
            mad.flagBit = e.FlagBit();
            e.Round(mad);
            return;
        }
        // Source 1 where the raw bits of source 0 are (not) zero, source 2 elsewhere.
        if (test != 1 && test != 2)
        {
            e.Refuse();
            return;
        }
        SStep compare = Step(EFamily::Compare, GEN4_CSIL_CMP_UD);
        compare.comparison = test == 1 ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE;
        compare.flagDest = 1;
        // Being an unsigned compare of the bits, it does not treat an unmodified float -0.0
        // (0x80000000) as zero.
        compare.source[0] = e.AsStands(Src(0, c), 0);
        compare.source[1] = Imm(0);
        e.Round(compare);
        const SOperand value = e.Value(c);
        SStep choose = Alu(GEN4_CSIL_SEL_F);
        choose.flagSource = 1;
        choose.dest[0] = value;
        choose.source[0] = e.AsStands(Src(1, c), 1);
        choose.source[1] = e.AsStands(Src(2, c), 2);
        e.Round(e.AsResult(choose));
        if (e.Predicated())
        {
            // No new predicate load is needed, as flag 0 was not touched by the compare.
            e.Merge(c, value);
        }
    });
}

// Compares sources 0 and 1 and picks source 2 where the comparison holds, source 3 elsewhere. The
// compare uses flag 0, so unlike the select on zero the predicate is loaded only after the select
// and just before the merge.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeQuaternarySIMDInstruction(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const unsigned int ir = e.Opcode();
    const uint32_t compareOpcode = ir == 2 ? uint32_t(GEN4_CSIL_CMP_F) : ir == 3 ? uint32_t(GEN4_CSIL_CMP_D) : ir == 4 ? uint32_t(GEN4_CSIL_CMP_UD) : 0;
    // The unsigned select is also the fallback for opcodes the handler does not take; those have
    // compare opcode 0, which is what the frame is given to decide on.
    const uint32_t selectOpcode = ir == 2 ? uint32_t(GEN4_CSIL_SEL_F) : ir == 3 ? uint32_t(GEN4_CSIL_SEL_D) : GEN4_CSIL_SEL_UD;
    return e.Frame(4, compareOpcode != 0, [&](unsigned int c) {
        SStep compare = Step(EFamily::Compare, compareOpcode);
        compare.comparison = instruction.GetHeader().GetComparison();
        compare.flagDest = 0;
        compare.source[0] = e.WithModifiers(Src(0, c), 0);
        compare.source[1] = e.WithModifiers(Src(1, c), 1);
        e.Round(compare);
        const SOperand value = e.Value(c);
        SStep choose = Alu(selectOpcode);
        choose.flagSource = 0;
        choose.dest[0] = value;
        choose.source[0] = e.WithModifiers(Src(2, c), 2);
        choose.source[1] = e.WithModifiers(Src(3, c), 3);
        e.Round(e.AsResult(choose));
        if (e.Predicated())
        {
            e.LoadPredicate(c);
            e.Merge(c, value);
        }
    });
}

// With s0 = 0.25, s1 = 8 and s2 = 4 the difference is 4 and the multiply-add gives 4 * 0.25 + 4 =
// 5. Both steps carry the same predicate, so disabled lanes are left alone even though D0 doubles
// as the intermediate.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeFLERPInstruction(const CShaderInstruction& instruction,
                                                                    CGen4LIRInstructionList* list)
{
    // s0 (s1 - s2) + s2: the difference into D0.c, then a multiply-add.
    CStepEmitter e(*this, instruction, list);
    return e.Frame(3, e.Opcode() == 25, [&](unsigned int c) {
        if (e.Predicated())
        {
            e.LoadPredicate(c);
        }
        SStep difference = e.LikeIR(Alu(GEN4_CSIL_ADD_F));
        difference.dest[0] = Dst(0, c);
        difference.source[0] = e.AsStands(Src(1, c), 1);
        // Subtracts by adding with the negate flipped; a source that is already negated is thus
        // added. Absolute is kept, giving -|s2|.
        difference.source[1] = Modified(Src(2, c), !e.Negate(2), e.Absolute(2));
        // Saturation is left out on purpose of correctness: clamping the difference 4 to 1 in the
        // example above would turn the result 5 into 4.25 before the final clamp.
        difference.flagBit = e.FlagBit();
        e.Round(difference);
        SStep mad = e.LikeIR(Alu(GEN4_CSIL_MAD_F));
        mad.dest[0] = Dst(0, c);
        mad.source[0] = Dst(0, c);
        mad.source[1] = e.AsStands(Src(0, c), 0);
        mad.source[2] = e.AsStands(Src(2, c), 2);
        mad.saturate[0] = e.Saturate();
        mad.flagBit = e.FlagBit();
        e.Round(mad);
    });
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeSWZInstruction(const CShaderInstruction& instruction,
                                                                  CGen4LIRInstructionList* list)
{
    // Component c is component x of source c. It has no predicated form: a predicated swizzle would
    // write the lanes its predicate leaves alone, so it is refused.
    CStepEmitter e(*this, instruction, list);
    if (e.Opcode() != 6 || e.Predicated())
    {
        return RETVAL_FAILURE;
    }
    // Mask 0b0101, for example, writes x from source 0 and z from source 2; sources 1 and 3 are
    // neither loaded nor read.
    const unsigned int mask = e.Mask();
    // All loads come before the first store, because the destination may be the same register as
    // one of the sources; storing x early could change what a later component loads.
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0)
        {
            e.LoadSource(c, 0);
        }
    }
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        SStep move = Step(EFamily::Copy, GEN4_COMMONIL_COPYREG);
        move.source[0] = Src(c, 0);
        // A saturate or modifier needs the ALU move; otherwise a plain register copy is enough.
        // The modifiers are those of source c, so components of one swizzle may take different
        // paths.
        if (e.Saturate() || e.Negate(c) || e.Absolute(c))
        {
            move = Alu(GEN4_CSIL_MOV_F);
            move.source[0] = e.AsStands(Src(c, 0), c);
            move.saturate[0] = e.Saturate();
        }
        move.dest[0] = Dst(0, c);
        e.Round(move);
    }
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0)
        {
            e.Store(0, c);
        }
    }
    return e.Result();
}

} // namespace GHAL3D
