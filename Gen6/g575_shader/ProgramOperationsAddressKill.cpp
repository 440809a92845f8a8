// Address registers, their stack, kill and derivatives of processOperations. Address registers
// are temporaries holding signed integers: ARL takes the floor, ARR rounds to the nearest even integer,
// ARA adds the register pairs; PUSHA and POPA move a register to and from the stack slot that the
// stack pointer selects (the four slots form an indexed array). KIL discards where any tested
// component is negative, or where the condition test holds, and returns at once.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

constexpr unsigned kStackSlots = 4;

bool Flow(GLROperationStep& step, unsigned op, std::initializer_list<const shdrSourceRegister*> sources,
          unsigned comparison = 0, unsigned test = 0)
{
    return glrEmitFlow(step, op, sources, comparison, test);
}

bool Unary(GLROperationStep& step, unsigned op)
{
    shdrDestinationRegister d;
    shdrSourceRegister a;
    return step.ResultDestination(&d) && step.Source(&a) && step.Emit(op, &d, {&a});
}

// The value rounded by `round` (ROUND_NI for ARL, ROUND_NE for ARR) as an integer, as every
// address register holds.
bool RoundAddress(GLROperationStep& step, unsigned round)
{
    if (step.IntegerData())
        return Unary(step, SHADER_OPCODE_MOV);
    const uint16_t t = step.Scratch();
    shdrDestinationRegister d;
    shdrSourceRegister a;
    if (t == kShdrNoTemporary || !step.Source(&a))
        return false;
    initDestinationRegisterUsingTemporary(&d, t);
    if (!step.Emit(round, &d, {&a}) || !step.ResultDestination(&d))
        return false;
    initSourceRegisterUsingTemporary(&a, t, 0, 0);
    if (!step.Emit(SHADER_OPCODE_FTOI, &d, {&a}))
        return false;
    step.Release(t);
    return true;
}

bool AddPairs(GLROperationStep& step)
{
    const uint16_t t = step.Scratch();
    shdrDestinationRegister d;
    shdrSourceRegister a, b;
    if (t == kShdrNoTemporary || !step.Source(&a))
        return false;
    initDestinationRegisterUsingTemporary(&d, t);
    if (!step.Emit(SHADER_OPCODE_MOV, &d, {&a}) || !step.ResultDestination(&d))
        return false;
    initSourceRegisterUsingTemporary(&a, t, 0x44, kShdrSourceComposeSwizzle);
    initSourceRegisterUsingTemporary(&b, t, 0xEE, kShdrSourceComposeSwizzle);
    if (!step.Emit(SHADER_OPCODE_IADD, &d, {&a, &b}))
        return false;
    step.Release(t);
    return true;
}

// The stack slot the pointer's x selects.
void StackSlot(shdrSourceRegister* s, const GLRProgramTranslation& f)
{
    initSourceRegisterUsingTemporary(s, f.addressStackTemporaries, 0, 0);
    s->form = kShdrFormIndirectRegister;
    s->indirectRegister = g_cInitShaderSourceRegisterToken;
    s->indirectRegister.SetFile(SHADER_FILE_TEMPORARY);
    s->indirectRegister.SetRegister(unsigned(f.addressStackPointer));
    s->indirectRegister.SetSwizzle(SShaderSwizzle{0x00});
}

// Returns from the function when the pointer equals `full` (a full stack before a push, an empty
// one before a pop), then moves the pointer by `delta`.
bool GuardAndMove(GLROperationStep& step, uint32_t full, uint32_t delta)
{
    const GLRProgramTranslation& f = step.variant->program->translation;
    shdrSourceRegister p, k;
    shdrDestinationRegister d;
    initSourceRegisterUsingTemporary(&p, f.addressStackPointer, 0x00, kShdrSourceComposeSwizzle);
    initSourceRegisterUnsigned(&k, full);
    if (!Flow(step, step.FloatOnly(SHADER_OPCODE_IF_ICMP), {&p, &k}, SHADER_COMPARISON_EQ) ||
        !Flow(step, SHADER_OPCODE_RET, {}) || !Flow(step, SHADER_OPCODE_ENDIF, {}))
        return false;
    if (delta == 1)
    {
        // The push writes the slot before the pointer moves on.
        shdrSourceRegister a, slot;
        if (!step.Source(&a))
            return false;
        StackSlot(&slot, f);
        d = {};
        d.form = kShdrFormIndirectRegister;
        d.token = g_cInitShaderDestinationRegisterToken;
        d.token.SetFile(SHADER_FILE_TEMPORARY);
        d.token.SetRegister(unsigned(f.addressStackTemporaries));
        d.indirectRegister = slot.indirectRegister;
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&a}))
            return false;
    }
    initDestinationRegisterUsingTemporary(&d, f.addressStackPointer);
    d.token.SetWriteMask(SHADER_MASK_X);
    initSourceRegisterUnsigned(&k, delta);
    return step.Emit(SHADER_OPCODE_IADD, &d, {&p, &k});
}

bool Push(GLROperationStep& step)
{
    const GLRProgramTranslation& f = step.variant->program->translation;
    if (f.addressStackTemporaries < 0 || f.addressStackPointer < 0)
        return false; // the program has no address stack
    return GuardAndMove(step, kStackSlots, 1);
}

bool Pop(GLROperationStep& step)
{
    const GLRProgramTranslation& f = step.variant->program->translation;
    if (f.addressStackTemporaries < 0 || f.addressStackPointer < 0)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister slot;
    if (!GuardAndMove(step, 0, 0xFFFFFFFFu) || !step.ResultDestination(&d))
        return false;
    StackSlot(&slot, f);
    return step.Emit(SHADER_OPCODE_MOV, &d, {&slot});
}

bool Kill(GLROperationStep& step)
{
    step.variant->discards = 1;
    const unsigned movc = step.FloatOnly(SHADER_OPCODE_MOVC);
    const unsigned discard = step.FloatOnly(SHADER_OPCODE_DISCARD);
    const unsigned retc = step.FloatOnly(SHADER_OPCODE_RETC);
    shdrSourceRegister flag;
    if ((step.destinationFlags & kGLRConditionalWrite) && step.conditionMask != kShdrNoTemporary)
    {
        const uint16_t t = step.conditionMask;
        shdrDestinationRegister d;
        shdrSourceRegister a;
        initDestinationRegisterUsingTemporary(&d, t, true);
        initSourceRegisterUsingTemporary(&a, t, 0, 0);
        initSourceRegisterUsingTemporary(&flag, t, 0x00, kShdrSourceComposeSwizzle);
        return step.Emit(step.FloatOnly(SHADER_OPCODE_DP4), &d, {&a, &a}) &&
               Flow(step, discard, {&flag}, 0, SHADER_TEST_NONZERO) && Flow(step, retc, {&flag}, 0, SHADER_TEST_NONZERO);
    }
    // The source's swizzle selects the components tested. Without a source, a version 2 kill is a
    // conditional one whose test is TR: it discards every invocation; an older one is refused.
    const bool always = (step.instruction[0].Lo() & 7u) == 0;
    if (always && !step.variant->version2)
        return false;
    const uint16_t k = step.Scratch();
    if (k == kShdrNoTemporary)
        return false;
    if (always)
    {
        shdrDestinationRegister d;
        shdrSourceRegister one;
        initDestinationRegisterUsingTemporary(&d, k);
        d.token.SetWriteMask(SHADER_MASK_Z);
        initSourceRegisterFloat(&one, 1.0f);
        initSourceRegisterUsingTemporary(&flag, k, 0xAA, kShdrSourceComposeSwizzle);
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&one}) || !Flow(step, discard, {&flag}, 0, SHADER_TEST_NONZERO) ||
            !Flow(step, retc, {&flag}, 0, SHADER_TEST_NONZERO))
            return false;
        step.Release(k);
        return true;
    }
    const uint32_t lo = step.instruction[2].Lo();
    shdrDestinationRegister d;
    initDestinationRegisterUsingTemporary(&d, k);
    d.token.SetWriteMask(SHADER_MASK_Z);
    shdrSourceRegister zero, one, carried;
    initSourceRegisterFloat(&zero, 0.0f);
    initSourceRegisterFloat(&one, 1.0f);
    initSourceRegisterUsingTemporary(&carried, k, 0xAA, kShdrSourceComposeSwizzle); // only z is kept
    constexpr uint8_t kReplicate[4] = {0x00, 0x55, 0xAA, 0xFF};
    for (unsigned c = 0; c < 4; ++c)
    {
        const uint32_t selector = (lo >> (9 + 2 * c)) & 3u;
        bool repeated = false;
        for (unsigned e = 0; e < c; ++e)
            repeated = repeated || ((lo >> (9 + 2 * e)) & 3u) == selector;
        if (repeated)
            continue;
        shdrSourceRegister a;
        if (!step.Source(&a, kShdrSourceComposeSwizzle, kReplicate[c]) ||
            !step.Emit(movc, &d, {&a, &zero, &one, c == 0 ? &zero : &carried}, SHADER_COMPARISON_LT))
            return false;
    }
    initSourceRegisterUsingTemporary(&flag, k, 0xAA, kShdrSourceComposeSwizzle);
    if (!Flow(step, discard, {&flag}, 0, SHADER_TEST_NONZERO) || !Flow(step, retc, {&flag}, 0, SHADER_TEST_NONZERO))
        return false;
    step.Release(k);
    return true;
}

} // namespace

bool glrTranslateAddressKillDerivative(GLROperationStep& step)
{
    switch (step.opcode)
    {
    case kPPOpARL:
        return RoundAddress(step, SHADER_OPCODE_ROUND_NI);
    case kPPOpARR:
        return RoundAddress(step, SHADER_OPCODE_ROUND_NE);
    case kPPOpARA:
        return AddPairs(step);
    case kPPOpPUSHA:
        return Push(step);
    case kPPOpPOPA:
        return Pop(step);
    case kPPOpKIL:
        return Kill(step);
    case kPPOpDDX:
        return Unary(step, step.FloatOnly(SHADER_OPCODE_DDX));
    case kPPOpDDY:
        return Unary(step, step.FloatOnly(SHADER_OPCODE_DDY));
    default:
        return false;
    }
}
