// CGen4ChannelSerialShaderDecomposer: the operations whose result depends on several source
// components: the dot products, the cross product and the normalisations. The emitter's members for
// instructions its steps cannot describe live here too.
#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{
namespace cslowering
{

// The slot (0 to 2) and the pass (0 or 1) are checked here, so a negative slot, a slot of 3 or a
// missing symbol table answers 0. An entry that itself holds 0 looks the same, so the result alone
// does not tell a failed lookup.
uint32_t CStepEmitter::FlagRegister(int slot, unsigned int p) const
{
    const CGen4ChannelSerialShaderSymbolTable* table = m_Decomposer.GetChannelSerialSymbolTable();
    return table != nullptr && slot >= 0 && slot < 3 && p < 2 ? table->m_FlagRegisters[slot][p] : 0;
}

// Only a table value of exactly 2 gives 2; any other count, and a missing table, gives 1.
// DotProduct uses the answer both to create its instruction and to bound its register copies, so
// the two have to agree.
unsigned int CStepEmitter::Width() const
{
    const CGen4ChannelSerialShaderSymbolTable* table = m_Decomposer.GetChannelSerialSymbolTable();
    return table != nullptr && table->m_RegistersPerChannel == 2 ? 2 : 1;
}

// The caller gives up the instruction whatever happens: it is released here when it is turned
// away, or passed to the list. Callers therefore must not touch or release it afterwards, and
// learn of a failure from the emitter's state, as nothing is returned.
void CStepEmitter::Append(CGen4LIRInstruction* instruction, unsigned int p, bool flagBit)
{
    if (!Ok() || instruction == nullptr)
    {
        if (instruction != nullptr)
        {
            instruction->Release();
        }
        Run(RETVAL_FAILURE);
        return;
    }
    // The flags start again from the initial value, so anything set on them before this call is
    // lost and flagBit alone decides the family bit.
    instruction->m_Flags = g_cInitGen4LIRInstructionFlags;
    if (flagBit)
    {
        instruction->m_Flags.Value |= SGen4LIRInstructionFlags::kFamily0;
    }
    // The first pass always gets 0. The second gets 2 when the instruction's execution size is 16
    // or less and 0 when it is larger, so a size 16 pair carries 0 and then 2.
    instruction->m_QuarterControl = p == 0 ? 0 : (instruction->m_ExecutionSize <= 16 ? 2 : 0);
    // No list has taken the instruction yet, so it has to be released here or it would leak.
    if (m_pList == nullptr)
    {
        instruction->Release();
        Run(RETVAL_FAILURE);
        return;
    }
    Run(m_pList->AddInstruction(instruction));
}

} // namespace cslowering

using namespace cslowering;

namespace
{

// The range test needs DP2 to DPH to be consecutive enumerators. Another opcode placed between
// them would pass here and be lowered as DPH by the default case of the caller's switch.
bool IsVectorBinaryOpcode(unsigned int opcode)
{
    return opcode == SHADER_OPCODE_XPD || (opcode >= SHADER_OPCODE_DP2 && opcode <= SHADER_OPCODE_DPH);
}

// Source slot `slot`, component c with IR source `slot`'s modifiers.
SOperand Factor(const CStepEmitter& e, unsigned int slot, unsigned int c)
{
    return e.AsStands(Src(slot, c), slot);
}

// A multiply (41) or multiply-add (51) of the pair of component c into `to` (plus `to`).
SStep Product(const CStepEmitter& e, unsigned int c, const SOperand& to, bool accumulate)
{
    SStep step = Alu(accumulate ? GEN4_CSIL_MAD_F : GEN4_CSIL_MUL_F);
    step.dest[0] = to;
    step.source[0] = Factor(e, 0, c);
    step.source[1] = Factor(e, 1, c);
    // When accumulating, `to` is read as well as written, so a chain has to start with a plain
    // multiply; otherwise the sum would include whatever the register held before.
    if (accumulate)
    {
        step.source[2] = to;
    }
    step.flagBit = e.FlagBit();
    return step;
}

// One three- or four-component dot product (55, 56) per pass into `to`, the pairs of x to w.
void DotProduct(CGen4ChannelSerialShaderDecomposer& decomposer, CStepEmitter& e, GEN4_CSIL_OPCODE opcode,
                unsigned int pairs, const SOperand& to)
{
    const unsigned int width = e.Width();
    for (unsigned int p = 0; p < e.Passes() && e.Ok(); ++p)
    {
        CGen4CSALUInstruction* dot = nullptr;
        const RETVAL created = CGen4CSALUInstruction::Create(decomposer.GetPlatform(), opcode,
                                                             decomposer.GetExecutionSize(), width, false, dot);
        if (!Succeeded(created) || dot == nullptr)
        {
            // A creation that succeeds but yields no instruction is turned into a failure, so the
            // caller sees it through the emitter's result.
            e.Absorb(Succeeded(created) ? RETVAL_FAILURE : created);
            return;
        }
        CGen4LIRInstruction& i = *dot;
        const uint32_t* result = e.OperandRegisters(to, p);
        // The copy stops at the smaller of the width and the operand's own slot count, so it
        // cannot run past the slots of this destination.
        for (unsigned int r = 0; r < width && r < i.m_pDestSize[i.RegDest(0)]; ++r)
        {
            i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)] + r] = result[r];
        }
        // The sources interleave the two vectors: k % 2 picks the IR source and k / 2 the
        // component. With three pairs, k from 0 to 5 reads S0.x, S1.x, S0.y, S1.y, S0.z, S1.z.
        for (unsigned int k = 0; k < 2 * pairs && k < i.m_RegSourceCount; ++k)
        {
            const SOperand factor = Factor(e, k % 2, k / 2);
            const unsigned int operand = i.RegSource(k);
            const uint32_t* registers = e.OperandRegisters(factor, p);
            for (unsigned int r = 0; r < width && r < i.m_pSourceSize[operand]; ++r)
            {
                i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + r] = registers[r];
            }
            i.SetSourceNegate(k, factor.negate);
            i.SetSourceAbsolute(k, factor.absolute);
        }
        dot->SetDestinationSaturate(0, e.Saturate());
        e.Append(dot, p, e.FlagBit());
    }
}

} // namespace

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeBinaryVectorInstruction(const CShaderInstruction& instruction,
                                                                            CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const unsigned int opcode = e.Opcode();
    if (!IsVectorBinaryOpcode(opcode))
    {
        e.Refuse();
        return e.Result();
    }
    // Only the components that the opcode reads are loaded: x and y for DP2, z as well for the
    // others, and w of both sources for DP4. DPH loads w of source 1 alone, because it counts w of
    // source 0 as 1.
    for (unsigned int c = 0; c < 2; ++c)
    {
        e.LoadSource(0, c);
        e.LoadSource(1, c);
    }
    if (opcode != SHADER_OPCODE_DP2)
    {
        e.LoadSource(0, 2);
        e.LoadSource(1, 2);
    }
    if (opcode == SHADER_OPCODE_DP4)
    {
        e.LoadSource(0, 3);
    }
    if (opcode == SHADER_OPCODE_DP4 || opcode == SHADER_OPCODE_DPH)
    {
        e.LoadSource(1, 3);
    }
    // Under a predicate the old destination values are loaded first, so that channels the
    // predicate turns off still hold them when the whole component is stored at the end.
    for (unsigned int c = 0; c < 4 && e.Predicated(); ++c)
    {
        e.LoadDestination(0, c);
    }
    const unsigned int mask = e.Mask();
    if (opcode == SHADER_OPCODE_XPD)
    {
        for (unsigned int c = 0; c < 3 && e.Ok(); ++c)
        {
            if ((mask & (1u << c)) != 0)
            {
                if (e.Predicated())
                {
                    // CrossProduct neither loads sources nor the predicate, so both have to be in
                    // place before the call. It works with an emitter of its own, and its result
                    // is absorbed into this one.
                    e.LoadPredicate(c);
                }
                if (e.Ok())
                {
                    e.Absorb(CrossProduct(instruction, c, list));
                }
            }
        }
        // The cross product has no w term, so a written w (mask bit 8) receives the constant 1,
        // under its own predicate if there is one.
        for (unsigned int p = 0; p < e.Passes() && (mask & 8u) != 0; ++p)
        {
            if (e.Predicated())
            {
                e.LoadPredicate(3);
            }
            e.Emit(e.LikeIR(MoveImmediate(Dst(0, 3), kOne)), p);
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

    // The dot products compute into T: D0.x, or S0.x while D0 holds the destination's loaded value.
    const SOperand t = e.Predicated() ? Src(0, 0) : Dst(0, 0);
    switch (opcode)
    {
    case SHADER_OPCODE_DP2:
    {
        // The x pair has to come first: with T on S0.x this step overwrites source x, which no
        // later step reads again.
        e.Round(Product(e, 0, t, false));
        SStep add = Product(e, 1, t, true);
        // Only the last step saturates. With products 1.5 and -0.75 the sum is 0.75, but clamping
        // the first product to 1 would give 0.25.
        add.saturate[0] = e.Saturate();
        e.Round(add);
        break;
    }
    case SHADER_OPCODE_DP3: DotProduct(*this, e, GEN4_CSIL_FDP3, 3, t); break;
    case SHADER_OPCODE_DP4: DotProduct(*this, e, GEN4_CSIL_FDP4, 4, t); break;
    default: // DPH
    {
        e.Round(Product(e, 0, t, false));
        e.Round(Product(e, 1, t, true));
        e.Round(Product(e, 2, t, true));
        // S1.w is added without a multiply, as its partner is taken as 1.
        SStep add = Alu(GEN4_CSIL_ADD_F);
        add.dest[0] = t;
        add.source[0] = Factor(e, 1, 3);
        add.source[1] = t;
        e.Round(e.AsResult(add));
        break;
    }
    }
    // The arithmetic above ran without the predicate, so it takes effect here: T is moved into
    // each D0 component under that component's predicate, which is loaded anew before each move.
    if (e.Predicated())
    {
        for (unsigned int c = 0; c < 4 && e.Ok(); ++c)
        {
            for (unsigned int p = 0; p < e.Passes(); ++p)
            {
                e.LoadPredicate(c);
                SStep move = e.LikeIR(Alu(GEN4_CSIL_MOV_F));
                move.dest[0] = Dst(0, c);
                move.source[0] = t;
                e.Emit(move, p);
            }
        }
    }
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0 && e.Ok())
        {
            // Without a predicate the one result in D0.x serves every written component, so a mask
            // of 0xB stores D0.x to x, y and w. With one, the components can differ and each is
            // stored from its own D0.c.
            e.Absorb(StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, e.Predicated() ? c : 0,
                                              c, list));
        }
    }
    return e.Result();
}

RETVAL CGen4ChannelSerialShaderDecomposer::CrossProduct(const CShaderInstruction& instruction, unsigned int component,
                                                        CGen4LIRInstructionList* list)
{
    if (component >= 3)
    {
        return RETVAL_FAILURE;
    }
    CStepEmitter e(*this, instruction, list);
    // The indices wrap round: component 0 gives a = 1 and b = 2, so D0.x becomes S0.y x S1.z -
    // S0.z x S1.y; component 2 gives a = 0 and b = 1.
    const unsigned int a = (component + 1) % 3, b = (component + 2) % 3;
    // D0.c = S0.b x -S1.a, then D0.c = S0.a x S1.b + D0.c.
    SStep product = e.LikeIR(Alu(GEN4_CSIL_MUL_F));
    product.dest[0] = Dst(0, component);
    product.source[0] = Factor(e, 0, b);
    // The subtraction is done by flipping the negate modifier of source 1, so a source that the IR
    // already negates is read plain here. Its absolute modifier stays.
    product.source[1] = Modified(Src(1, a), !e.Negate(1), e.Absolute(1));
    product.flagBit = e.FlagBit();
    e.Round(product);
    SStep add = e.LikeIR(Alu(GEN4_CSIL_MAD_F));
    add.dest[0] = Dst(0, component);
    add.source[0] = Factor(e, 0, a);
    add.source[1] = Factor(e, 1, b);
    add.source[2] = Dst(0, component);
    e.Round(e.AsResult(add));
    return e.Result();
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeUnaryVectorInstruction(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    for (unsigned int c = 0; c < 4; ++c)
    {
        // All four components are loaded even for NRM2, because the write mask and not the opcode
        // decides which ones are scaled below.
        e.LoadSource(0, c);
        if (e.Predicated())
        {
            e.LoadDestination(0, c);
        }
    }
    const unsigned int opcode = e.Opcode();
    const unsigned int components = opcode == SHADER_OPCODE_NRM2   ? 2
                                    : opcode == SHADER_OPCODE_NRM3 ? 3
                                    : opcode == SHADER_OPCODE_NRM4 ? 4
                                                                   : 0;
    // U = the sum of the squares, then rsq(U).
    const SOperand u = Dst(1, 0);
    // The squares read the sources without modifiers, since a sign or an absolute value does not
    // change a square. For (3, 4) under NRM2, U becomes 9 and then 25.
    for (unsigned int c = 0; c < components; ++c)
    {
        SStep square = Alu(c == 0 ? GEN4_CSIL_MUL_F : GEN4_CSIL_MAD_F);
        square.dest[0] = u;
        square.source[0] = Src(0, c);
        square.source[1] = Src(0, c);
        if (c != 0)
        {
            square.source[2] = u;
        }
        square.flagBit = e.FlagBit();
        e.Round(square);
    }
    // An opcode that is none of the three leaves components at 0, so no square was emitted and the
    // instruction is refused before the root.
    if (components == 0)
    {
        e.Refuse();
        return e.Result();
    }
    // U sits in D1.x, apart from D0, because the scaling writes D0.x while later components still
    // need U. A sum of 25 gives 0.2 here.
    SStep root = Step(EFamily::Math, GEN4_CSIL_FRSQ);
    root.dest[0] = u;
    root.source[0] = u;
    root.flagBit = e.FlagBit();
    e.Round(root);
    const unsigned int mask = e.Mask();
    for (unsigned int c = 0; c < 4 && e.Ok(); ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        for (unsigned int p = 0; p < e.Passes(); ++p)
        {
            if (e.Predicated())
            {
                e.LoadPredicate(c);
            }
            SStep scale = e.LikeIR(Alu(GEN4_CSIL_MUL_F));
            scale.dest[0] = Dst(0, c);
            // The modifiers do matter in this multiply, so the source is read through Factor: (3,
            // 4) scaled by 0.2 gives (0.6, 0.8), and a negated source gives the opposite signs.
            scale.source[0] = Factor(e, 0, c);
            scale.source[1] = u;
            e.Emit(e.AsResult(scale), p);
        }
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
