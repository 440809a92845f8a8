// CGen4ChannelSerialShaderDecomposer: the pixel discards. A discard clears pixel-mask bits in the
// header register of each pass: directly by a discard comparison, or, predicated, by a comparison
// into F followed by a predicated pixel kill that also reads the predicate in G.
#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{

using namespace cslowering;

namespace
{

// Lowers a discard to comparisons that work on the header register of each pass. The entry points
// load the sources, refuse forms they can't handle and choose a pair of opcodes; Discard then
// takes the direct or the predicated route. On the predicated route G gets the predicate and F the
// comparison result, and both must be written before the kill that combines them. Errors are
// absorbed into the emitter, whose Ok state is checked before each pass and whose Result goes back
// to the caller.
constexpr int kCompareFlag = 0;
constexpr int kPredicateFlag = 1;

// Copies min(width, size) registers, so `registers` needs at least that many entries. Slots past
// the copied ones keep their contents.
void SetRegisters(uint32_t* slots, unsigned int size, const uint32_t* registers, unsigned int width)
{
    for (unsigned int r = 0; r < width && r < size; ++r)
    {
        slots[r] = registers[r];
    }
}

// Per pass: a comparison of `opcode` into F of `left` against `right` (a register or an immediate),
// with the pass's header register as source 2 of a discard comparison.
void Compare(CGen4ChannelSerialShaderDecomposer& decomposer, CStepEmitter& e, GEN4_CSIL_OPCODE opcode,
             uint32_t comparison, const SOperand& left, const SOperand& right)
{
    const unsigned int width = e.Width();
    for (unsigned int p = 0; p < e.Passes() && e.Ok(); ++p)
    {
        CGen4CSComparisonInstruction* compare = nullptr;
        const RETVAL created = CGen4CSComparisonInstruction::Create(decomposer.GetPlatform(), opcode,
                                                                    decomposer.GetExecutionSize(), width, compare);
        if (!Succeeded(created) || compare == nullptr)
        {
            // A creation that reports success but yields null is turned into RETVAL_FAILURE, so
            // that it can't end up as a successful result.
            e.Absorb(Succeeded(created) ? RETVAL_FAILURE : created);
            return;
        }
        CGen4LIRInstruction& i = *compare;
        i.m_pDestSlots[i.m_pDestFirstSlot[0]] = e.FlagRegister(kCompareFlag, p);
        const SOperand operands[2] = {left, right};
        for (unsigned int k = 0; k < 2; ++k)
        {
            // RegSource turns a register-source number into an operand index. The two can differ,
            // since flags may take operand places of their own, as they do in Kill.
            const unsigned int operand = i.RegSource(k);
            SetRegisters(&i.m_pSourceSlots[i.m_pSourceFirstSlot[operand]], i.m_pSourceSize[operand],
                         e.OperandRegisters(operands[k], p), width);
            compare->SetSourceNegate(k, operands[k].negate);
            compare->SetSourceAbsolute(k, operands[k].absolute);
        }
        // The header is a single register whatever the execution width, hence the count of 1
        // instead of `width`.
        if (i.m_RegSourceCount > 2)
        {
            const uint32_t header = decomposer.PassHeaderRegister(p);
            const unsigned int operand = i.RegSource(2);
            SetRegisters(&i.m_pSourceSlots[i.m_pSourceFirstSlot[operand]], i.m_pSourceSize[operand], &header, 1);
        }
        if (right.kind == SOperand::kImmediate)
        {
            // Comes after the slots are filled, because the code above addresses the right operand
            // as register source 1 and the header as register source 2.
            i.ConvertRegSourceToImmediate(1, right.bits, 0);
        }
        compare->SetComparison(SHADER_COMPARISON(comparison));
        e.Append(compare, p, false);
    }
}

// Per pass: the predicated pixel kill of the lanes F marks where G (the predicate) selects them.
void Kill(CGen4ChannelSerialShaderDecomposer& decomposer, CStepEmitter& e)
{
    for (unsigned int p = 0; p < e.Passes() && e.Ok(); ++p)
    {
        CGen4CSComparisonInstruction* kill = nullptr;
        const RETVAL created =
            CGen4CSComparisonInstruction::Create(decomposer.GetPlatform(), GEN4_CSIL_DISCARD_KILLPIX_PREDICATED,
                                                 decomposer.GetExecutionSize(), e.Width(), kill);
        if (!Succeeded(created) || kill == nullptr)
        {
            e.Absorb(Succeeded(created) ? RETVAL_FAILURE : created);
            return;
        }
        CGen4LIRInstruction& i = *kill;
        // Reads the F that Compare wrote for this same pass. Discard appends the comparisons of
        // all passes before the first kill, so the passes rely on separate flag registers.
        i.m_pSourceSlots[i.m_pSourceFirstSlot[0]] = e.FlagRegister(kCompareFlag, p);
        i.m_pSourceSlots[i.m_pSourceFirstSlot[1]] = e.FlagRegister(kPredicateFlag, p);
        const uint32_t header = decomposer.PassHeaderRegister(p);
        const unsigned int source = i.RegSource(0);
        SetRegisters(&i.m_pSourceSlots[i.m_pSourceFirstSlot[source]], i.m_pSourceSize[source], &header, 1);
        const unsigned int dest = i.RegDest(0);
        SetRegisters(&i.m_pDestSlots[i.m_pDestFirstSlot[dest]], i.m_pDestSize[dest],
                     e.OperandRegisters(Dst(0, 0), p), 1);
        // Passes on the sense of the predicate, so that the kill acts on the lanes where an
        // inverted predicate is clear.
        kill->SetPredicateInverse(e.PredicateInverse());
        e.Append(kill, p, false);
    }
}

// The discard of `left` against `right`: one discard comparison per pass, or, predicated, the
// predicate into G, a comparison per pass and a kill per pass.
RETVAL Discard(CGen4ChannelSerialShaderDecomposer& decomposer, CStepEmitter& e, const CShaderInstruction& instruction,
               GEN4_CSIL_OPCODE discard, GEN4_CSIL_OPCODE compare, uint32_t comparison, const SOperand& left,
               const SOperand& right, CGen4LIRInstructionList* list)
{
    // Without a predicate the discard comparison clears the mask bits itself, so neither G nor a
    // kill is needed.
    if (!e.Predicated())
    {
        Compare(decomposer, e, discard, comparison, left, right);
        return e.Result();
    }
    if (e.Ok())
    {
        // The predicate goes to flag 1 because the comparison that follows writes flag 0. In a
        // shared flag it would be lost before the kill reads it.
        e.Absorb(decomposer.LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, instruction, kPredicateFlag, 0,
                                                  list));
    }
    Compare(decomposer, e, compare, comparison, left, right);
    Kill(decomposer, e);
    return e.Result();
}

} // namespace

// Pass 0 uses m_HeaderRegister, and so does every pass when m_Gen6SIMD32WithControlFlow is set.
// Otherwise any later pass gets entry 1 of m_PassHeaderRegisters, whatever its number. Without a
// symbol table the result is 0.
uint32_t CGen4ChannelSerialShaderDecomposer::PassHeaderRegister(unsigned int p) const
{
    const CGen4ChannelSerialShaderSymbolTable* table = m_pCSSymbolTable;
    if (table == nullptr)
    {
        return 0;
    }
    return p == 0 || table->m_Gen6SIMD32WithControlFlow != 0 ? table->m_HeaderRegister
                                                              : table->m_PassHeaderRegisters[1];
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeUnaryDiscardInstruction(const CShaderInstruction& instruction,
                                                                            CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    e.LoadSource(0, 0);
    const unsigned int test = instruction.GetHeader().GetTest();
    if (e.Opcode() != SHADER_OPCODE_DISCARD || (test != SHADER_TEST_ZERO && test != SHADER_TEST_NONZERO))
    {
        e.Refuse();
        return e.Result();
    }
    // The raw word against 0: -0.0 and NaN are not zero.
    const uint32_t comparison = test == SHADER_TEST_ZERO ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE;
    // For -0.0 the word is 0x80000000, so EQ against 0 is false: the zero test keeps the pixel and
    // the nonzero test discards it. The integer opcodes are what make this a test of bits; a float
    // comparison would treat -0.0 as zero.
    return Discard(*this, e, instruction, GEN4_CSIL_DISCARD_CMP_UD, GEN4_CSIL_CMP_UD, comparison,
                   e.AsStands(Src(0, 0), 0), Imm(0), list);
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeBinaryDiscardInstruction(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    e.LoadSource(0, 0);
    e.LoadSource(1, 0);
    const unsigned int comparison = instruction.GetHeader().GetComparison();
    // Both opcodes must keep the same data type, since predication alone decides which one is
    // used. The type changes the outcome: 0xFFFFFFFF is -1 and below 1 as D, but 4294967295 and
    // above 1 as UD.
    GEN4_CSIL_OPCODE discard = GEN4_CSIL_DISCARD_CMP_F, compare = GEN4_CSIL_CMP_F;
    switch (e.Opcode())
    {
    case SHADER_OPCODE_DISCARD_CMP: break;
    case SHADER_OPCODE_DISCARD_ICMP:
        discard = GEN4_CSIL_DISCARD_CMP_D;
        compare = GEN4_CSIL_CMP_D;
        break;
    case SHADER_OPCODE_DISCARD_UCMP:
        discard = GEN4_CSIL_DISCARD_CMP_UD;
        compare = GEN4_CSIL_CMP_UD;
        break;
    default: e.Refuse(); return e.Result();
    }
    // Codes 0 to 6 are accepted. Larger ones are refused here, before Compare casts the number to
    // SHADER_COMPARISON.
    if (comparison > 6)
    {
        e.Refuse();
        return e.Result();
    }
    // Unlike the unary form, both operands carry their source modifiers, which Compare copies onto
    // the instruction as negate and absolute.
    return Discard(*this, e, instruction, discard, compare, comparison, e.WithModifiers(Src(0, 0), 0),
                   e.WithModifiers(Src(1, 0), 1), list);
}

} // namespace GHAL3D
