// The steps of the channel-serial arithmetic handlers and the element-wise frame they share. A step
// describes one LIR instruction by the operand slots it names (source slot s, destination slot d,
// component c, flag slot k); the emitter makes it once per pass with that pass's registers, the
// decomposer's execution size, registers per operand and the pass's quarter control. The emitter
// keeps the result of the first operation without the success bit and does nothing after it.
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"


namespace GHAL3D
{
namespace cslowering
{

// A register operand of a step, or an immediate.
struct SOperand
{
    enum EKind : uint8_t
    {
        kNone,
        kSource,
        kDestination,
        kImmediate,
        // The scratch group of the pass (the address temporaries of slot 0).
        kScratch,
    };
    EKind kind = kNone;
    uint8_t slot = 0;
    uint8_t component = 0;
    uint32_t bits = 0;
    bool negate = false;
    bool absolute = false;
};

inline SOperand Src(unsigned int slot, unsigned int component)
{
    SOperand operand;
    operand.kind = SOperand::kSource;
    operand.slot = uint8_t(slot);
    operand.component = uint8_t(component);
    return operand;
}

inline SOperand Dst(unsigned int slot, unsigned int component)
{
    SOperand operand = Src(slot, component);
    operand.kind = SOperand::kDestination;
    return operand;
}

inline SOperand Scratch()
{
    SOperand operand;
    operand.kind = SOperand::kScratch;
    return operand;
}

inline SOperand Imm(uint32_t bits)
{
    SOperand operand;
    operand.kind = SOperand::kImmediate;
    operand.bits = bits;
    return operand;
}

inline SOperand Modified(SOperand operand, bool negate, bool absolute)
{
    operand.negate = negate;
    operand.absolute = absolute;
    return operand;
}

enum class EFamily
{
    Alu,     // CGen4CSALUInstruction
    Math,    // through the decomposer's CreateMathInstruction
    Compare, // CGen4CSComparisonInstruction
    Copy,    // register copy (data movement)
    Move,    // through the decomposer's CreateMoveInstruction (a form that makes one)
};

constexpr int kNoFlag = -1;

struct SStep
{
    EFamily family = EFamily::Alu;
    uint32_t opcode = 0;
    SOperand dest[2];
    SOperand source[3];
    // Flag slots: the one a comparison or rounding writes, the one a predicate or select reads.
    int flagDest = kNoFlag;
    int flagSource = kNoFlag;
    bool predicated = false;
    bool inverse = false;
    bool saturate[2] = {false, false};
    bool flagBit = false;
    uint32_t comparison = 0;
    bool infinity = false;
    // Flag-byte bits added to the IR flag bit, and a quarter control in place of the pass's (-1: the pass's).
    uint8_t flagByte = 0;
    int quarter = -1;
};

inline SStep Step(EFamily family, uint32_t opcode)
{
    SStep step;
    step.family = family;
    step.opcode = opcode;
    return step;
}

inline SStep Alu(uint32_t opcode)
{
    return Step(EFamily::Alu, opcode);
}

// An immediate move (CSIL 0) into `to`, unpredicated.
inline SStep MoveImmediate(const SOperand& to, uint32_t bits)
{
    SStep step = Alu(0);
    step.dest[0] = to;
    step.source[0] = Imm(bits);
    return step;
}

// The step predicated on flag slot `flag`, inverted or not.
inline SStep OnFlag(SStep step, int flag, bool inverse)
{
    step.predicated = true;
    step.flagSource = flag;
    step.inverse = inverse;
    return step;
}

// A two-source step into `to`.
inline SStep Binary(uint32_t opcode, const SOperand& to, const SOperand& a, const SOperand& b)
{
    SStep step = Alu(opcode);
    step.dest[0] = to;
    step.source[0] = a;
    step.source[1] = b;
    return step;
}

// Constant bits of the float immediates.
constexpr uint32_t kOne = 0x3F800000u;
constexpr uint32_t kMinusOne = 0xBF800000u;

class CStepEmitter
{
public:
    CStepEmitter(CGen4ChannelSerialShaderDecomposer& decomposer, const CShaderInstruction& instruction,
                 CGen4LIRInstructionList* list);

    bool Ok() const { return Succeeded(m_Result); }
    RETVAL Result() const { return m_Result; }
    // Status 2 in place of the success bit.
    void Refuse();
    unsigned int Passes() const;

    // IR fields.
    bool Predicated() const { return m_Instruction.GetHeader().IsPredicated(); }
    bool PredicateInverse() const { return m_Instruction.GetPredicateRegister().GetNegate(); }
    bool FlagBit() const { return m_Instruction.GetHeader().GetInstructionFlag(); }
    unsigned int Opcode() const { return m_Instruction.GetOpcode(); }
    unsigned int Mask(unsigned int destination = 0) const;
    bool Saturate(unsigned int destination = 0) const;
    bool Negate(unsigned int source) const;
    bool Absolute(unsigned int source) const;
    // Source slot s, component c, with IR source m's modifiers as they stand, or (`WithModifiers`) cleared
    // when the integer-source workaround holds for m.
    SOperand AsStands(SOperand operand, unsigned int m) const;
    SOperand WithModifiers(SOperand operand, unsigned int m) const;

    // One step in pass `p`, or in every pass.
    void Emit(const SStep& step, unsigned int p);
    void Round(const SStep& step);
    // A step whose instruction is predicated like the IR instruction (on flag slot 0).
    SStep LikeIR(SStep step) const;
    // The step with destination 0's saturate and the flag bit.
    SStep AsResult(SStep step) const;
    // Where a predicated instruction builds its value before the merge: D1.c, else D0.c.
    SOperand Value(unsigned int component) const { return Predicated() ? Dst(1, component) : Dst(0, component); }
    // The merge of a predicated instruction: D0.c = `from` by a float move predicated like the IR.
    void Merge(unsigned int component, const SOperand& from);

    // The operand loads and stores of the frame (default flags).
    void LoadSource(unsigned int source, unsigned int component);
    void LoadDestination(unsigned int destination, unsigned int component);
    void LoadPredicate(unsigned int component);
    void Store(unsigned int destination, unsigned int component);

    // The element-wise frame: for each component of destination 0's mask IR sources 0 to
    // `sources` - 1 in order (then D0.c when the instruction is predicated); `valid` false refuses the
    // instruction; for each component `emit(c)`; then the stores of destination 0 from x to w unless
    // `store` is false.
    template <class Emit>
    RETVAL Frame(unsigned int sources, bool valid, Emit emit, bool store = true)
    {
        const unsigned int mask = Mask(0);
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((mask & (1u << c)) == 0)
            {
                continue;
            }
            for (unsigned int s = 0; s < sources; ++s)
            {
                LoadSource(s, c);
            }
            if (Predicated())
            {
                LoadDestination(0, c);
            }
        }
        if (!valid)
        {
            Refuse();
        }
        for (unsigned int c = 0; c < 4 && Ok(); ++c)
        {
            if ((mask & (1u << c)) != 0)
            {
                emit(c);
            }
        }
        for (unsigned int c = 0; c < 4 && store; ++c)
        {
            if ((mask & (1u << c)) != 0)
            {
                Store(0, c);
            }
        }
        return Result();
    }

    // The two-destination frame: the components of either mask; the predicated loads and the stores
    // of each destination for the components of its own mask; per component the predicate, then
    // `emit(c)`.
    template <class Emit>
    RETVAL TwoDestinationFrame(unsigned int sources, bool valid, Emit emit)
    {
        const unsigned int masks[2] = {Mask(0), Mask(1)};
        const unsigned int handled = masks[0] | masks[1];
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((handled & (1u << c)) == 0)
            {
                continue;
            }
            for (unsigned int s = 0; s < sources; ++s)
            {
                LoadSource(s, c);
            }
            for (unsigned int d = 0; d < 2 && Predicated(); ++d)
            {
                if ((masks[d] & (1u << c)) != 0)
                {
                    LoadDestination(d, c);
                }
            }
        }
        if (!valid)
        {
            Refuse();
        }
        for (unsigned int c = 0; c < 4 && Ok(); ++c)
        {
            if ((handled & (1u << c)) != 0)
            {
                if (Predicated())
                {
                    LoadPredicate(c);
                }
                emit(c);
            }
        }
        for (unsigned int c = 0; c < 4; ++c)
        {
            for (unsigned int d = 0; d < 2; ++d)
            {
                if ((masks[d] & (1u << c)) != 0)
                {
                    Store(d, c);
                }
            }
        }
        return Result();
    }

    // For instructions the steps do not describe: the registers of an operand and of a flag slot in
    // pass `p`, the registers per operand, the append of an instruction made for pass `p` (default
    // flags, bit 0 with `flagBit`, the pass's quarter control), and the result of an operation run
    // outside the emitter.
    const uint32_t* OperandRegisters(const SOperand& operand, unsigned int p) const { return Registers(operand, p); }
    uint32_t FlagRegister(int slot, unsigned int p) const;
    unsigned int Width() const;
    void Append(CGen4LIRInstruction* instruction, unsigned int p, bool flagBit);
    void Absorb(RETVAL result) { Run(result); }

private:
    void Run(RETVAL result);
    const uint32_t* Registers(const SOperand& operand, unsigned int p) const;

    CGen4ChannelSerialShaderDecomposer& m_Decomposer;
    const CShaderInstruction& m_Instruction;
    CGen4LIRInstructionList* m_pList;
    RETVAL m_Result = RETVAL_SUCCESS;
};

// The inverse trigonometric expansions (ChannelSerialDecomposerInverseTrig.cpp): per component and
// pass the whole sequence, then the result moved into D0.c. `generation6`: the arc sine's final scale
// and offset as a multiply and an add, and the destination's saturate on that final move.
enum class ESequence
{
    ArcSineOrCosine,
    ArcTangent,
};
RETVAL LowerInverseTrigonometry(CGen4ChannelSerialShaderDecomposer& decomposer, const CShaderInstruction& instruction,
                                CGen4LIRInstructionList* list, ESequence sequence, bool generation6);

} // namespace cslowering
} // namespace GHAL3D
