// Structured flow control of processOperations: IF/ELSE/ENDIF, the counted loops (REP, LOOP with
// ENDREP) as IR FOR loops on integer operands, WHILE loops, BRK and CONT (a continue to a target
// ahead replays the stretch from the target to its loop's end first), subroutine calls and
// returns (a return of a clipping vertex or geometry program first writes the clip distances),
// switches and the geometry stream operations. A condition test reduces to "any tested component
// passed" and becomes an IF source or the predicate of BREAK, CONTINUE, CALL and RET.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

constexpr uint8_t kReplicate[4] = {0x00, 0x55, 0xAA, 0xFF};

bool Flow(GLROperationStep& step, unsigned op, std::initializer_list<const shdrSourceRegister*> sources,
          unsigned test = 0, bool predicated = false, const uint32_t* label = nullptr)
{
    return glrEmitFlow(step, op, sources, 0, test, predicated, label);
}

bool Tested(const GLROperationStep& step)
{
    return (step.destinationFlags & kGLRConditionalWrite) && step.conditionMask != kShdrNoTemporary;
}

// The condition mask becomes 1.0 everywhere when any component passed; with `predicate` the
// predicate register then holds mask == 1.0.
bool ReduceCondition(GLROperationStep& step, bool predicate)
{
    const uint16_t t = step.conditionMask;
    shdrDestinationRegister d;
    shdrSourceRegister a, one;
    initDestinationRegisterUsingTemporary(&d, t, true);
    initSourceRegisterUsingTemporary(&a, t, 0, 0);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_DP4), &d, {&a, &a}))
        return false;
    if (!predicate)
        return true;
    initDestinationRegisterUsingTemporary(&d, 0);
    d.token.SetFile(SHADER_FILE_PREDICATE);
    initSourceRegisterFloat(&one, 1.0f);
    return step.Emit(step.FloatOnly(SHADER_OPCODE_SETP), &d, {&a, &one}, SHADER_COMPARISON_EQ);
}

// A flow-control instruction without sources, predicated on the reduced condition when the
// stream instruction carries a test.
bool MaybeConditional(GLROperationStep& step, unsigned op, const uint32_t* label = nullptr)
{
    if (!Tested(step))
        return Flow(step, op, {}, 0, false, label);
    return ReduceCondition(step, true) && Flow(step, op, {}, 0, true, label);
}

bool If(GLROperationStep& step)
{
    const unsigned op = step.FloatOnly(SHADER_OPCODE_IF);
    shdrSourceRegister a;
    if (Tested(step))
    {
        initSourceRegisterUsingTemporary(&a, step.conditionMask, 0, 0);
        return ReduceCondition(step, false) && Flow(step, op, {&a}, SHADER_TEST_NONZERO);
    }
    return step.Source(&a) && Flow(step, op, {&a}, SHADER_TEST_NONZERO);
}

// The counter and converted-bounds temporaries of the next counted loop, past the scratch pool and
// its own: neither the body's operations, nor loops nested in it, nor the subroutines it calls
// (translated from the same pool before it) write them.
uint16_t LoopTemporaries(GLROperationStep& step, _GLRKorvaCompiler& c)
{
    const uint32_t first = uint32_t(step.variant->program->translation.temporaryCount) + kGLRScratchTemporaries +
                           2 * c.loopsOpened;
    if (first + 1 >= kShdrNoTemporary)
        return kShdrNoTemporary;
    step.shader->DeclareTemporaryRegister(first);
    step.shader->DeclareTemporaryRegister(first + 1);
    ++c.loopsOpened;
    return uint16_t(first);
}

// A counted loop: FOR counter, start, limit, step on signed integers. The loop's end reads the
// limit and step again, so float operands are converted into a temporary that, like the counter,
// holds until the loop's ENDREP.
bool CountedLoop(GLROperationStep& step)
{
    _GLRKorvaCompiler* c = step.compiler;
    if (c == nullptr || c->loopDepth >= kGLRScratchTemporaries)
        return false;
    const bool integer = step.IntegerData();
    const uint16_t counter = LoopTemporaries(step, *c);
    if (counter == kShdrNoTemporary)
        return false;
    const bool rep = step.opcode == kPPOpREP;
    shdrSourceRegister a, start, limit, increment;
    const uint16_t converted = uint16_t(counter + 1);
    if (!integer)
    {
        // The loop's values as integers, components in A's order.
        shdrDestinationRegister d;
        if (!step.Source(&a))
            return false;
        initDestinationRegisterUsingTemporary(&d, converted);
        if (!step.Emit(SHADER_OPCODE_FTOI, &d, {&a}))
            return false;
    }
    auto component = [&](shdrSourceRegister* s, unsigned k) {
        if (integer)
            return step.Source(s, kShdrSourceComposeSwizzle, kReplicate[k]);
        initSourceRegisterUsingTemporary(s, converted, kReplicate[k], kShdrSourceComposeSwizzle);
        return true;
    };
    if (rep)
    {
        initSourceRegisterUnsigned(&start, 0);
        initSourceRegisterUnsigned(&increment, 1);
        if (!component(&limit, 0))
            return false;
    }
    else if (!component(&start, 1) || !component(&limit, 0) || !component(&increment, 2))
        return false;
    shdrDestinationRegister d;
    initDestinationRegisterUsingTemporary(&d, counter);
    if (!step.Emit(SHADER_OPCODE_FOR, &d, {&start, &limit, &increment}))
        return false;
    c->loopCounters[c->loopDepth++] = counter;
    return true;
}

bool EndCountedLoop(GLROperationStep& step)
{
    _GLRKorvaCompiler* c = step.compiler;
    if (c == nullptr || c->loopDepth == 0) // no open counted loop
        return false;
    if (!Flow(step, SHADER_OPCODE_ENDFOR, {}))
        return false;
    --c->loopDepth;
    return true;
}

bool OpensLoop(uint32_t op)
{
    return op == kPPOpREP || op == kPPOpLOOP || op == kPPOpWHILE;
}

bool ClosesLoop(uint32_t op)
{
    return op == kPPOpENDREP || op == kPPOpENDWHILE || op == kPPOpENDLOOP;
}

// CONT: a target ahead replays the instructions from the target up to the end of the CONT's own
// loop (loops nested in the stretch are replayed whole), then continues. Under a test the continue
// is predicated on the reduced condition as BRK's is; with a replay the replay and the continue go
// inside an IF on the reduced condition, so only the passing invocations run either.
bool Continue(GLROperationStep& step)
{
    const uint32_t target = step.instruction[0].Hi() >> 14;
    const uint32_t n = step.instructionCount;
    uint32_t index = step.instructionIndex;
    if (target <= index + 1)
        return MaybeConditional(step, SHADER_OPCODE_CONTINUE);
    const bool tested = Tested(step);
    if (tested)
    {
        shdrSourceRegister a;
        initSourceRegisterUsingTemporary(&a, step.conditionMask, 0, 0);
        if (!ReduceCondition(step, false) || !Flow(step, SHADER_OPCODE_IF, {&a}, SHADER_TEST_NONZERO))
            return false;
    }
    {
        const _PPStreamToken* p = step.instruction;
        for (; index + 1 < target; ++index)
            p += (p[0].Lo() & 7u) + 2;
        for (uint32_t depth = 0;;)
        {
            if (index >= n)
                return false; // the loop has no end
            const uint32_t op = (p[0].Lo() >> 6) & 0xFFu;
            if (ClosesLoop(op) && depth-- == 0)
                break;
            if (OpensLoop(op))
                ++depth;
            uint64_t samplers = step.samplerMask;
            uint32_t words = 0, extra = 0;
            if (!processOperations(step.compiler, step.shader, step.variant, p, n, index, samplers, words, extra))
                return false;
            p += words + 1;
            index += extra + 1;
        }
    }
    return Flow(step, SHADER_OPCODE_CONTINUE, {}) && (!tested || Flow(step, SHADER_OPCODE_ENDIF, {}));
}

bool Return(GLROperationStep& step)
{
    ShaderInfoRec* v = step.variant;
    const GLDPipelineProgramObjectRec* object = v->program->object;
    const uint32_t stage = object ? uint32_t(object->stage) : uint32_t(kGLRStageVertex);
    if (glrClipPlaneBits(v) != 0 && stage != kGLRStageFragment)
    {
        v->opcodeHash = v->opcodeHash * 65599u + glrClipPlaneBits(v);
        if (step.compiler == nullptr ||
            !addUserClipPlanesVertexGeometryShader(step.compiler, step.shader, v, stage == kGLRStageGeometry))
            return false;
    }
    return MaybeConditional(step, SHADER_OPCODE_RET);
}

// SWITCH and CASE exist for signed integers of a version-2 program only.
bool Selection(GLROperationStep& step, unsigned op)
{
    shdrSourceRegister a;
    const unsigned opcode = step.variant->version2 && step.dataType == kPPTypeI ? op : 0u;
    return step.Source(&a) && Flow(step, opcode, {&a});
}

} // namespace

bool glrEmitFlow(GLROperationStep& step, unsigned op, std::initializer_list<const shdrSourceRegister*> sources,
                 unsigned comparison, unsigned test, bool predicated, const uint32_t* label)
{
    return step.Emit(op, nullptr, sources, comparison, predicated, test, label);
}

bool glrTranslateFlowControl(GLROperationStep& step)
{
    switch (step.opcode)
    {
    case kPPOpIF:
        return If(step);
    case kPPOpELSE:
        return Flow(step, SHADER_OPCODE_ELSE, {});
    case kPPOpENDIF:
        return Flow(step, SHADER_OPCODE_ENDIF, {});
    case kPPOpREP:
    case kPPOpLOOP:
        return CountedLoop(step);
    case kPPOpENDREP:
        return EndCountedLoop(step);
    case kPPOpWHILE:
        return Flow(step, SHADER_OPCODE_LOOP, {});
    case kPPOpENDWHILE:
        return Flow(step, SHADER_OPCODE_ENDLOOP, {});
    case kPPOpBRK:
        return MaybeConditional(step, SHADER_OPCODE_BREAK);
    case kPPOpCONT:
        return Continue(step);
    case kPPOpCAL:
    {
        const uint32_t target = step.instruction[0].Hi() >> 14;
        return MaybeConditional(step, SHADER_OPCODE_CALL, &target);
    }
    case kPPOpRET:
        return Return(step);
    case kPPOpSWITCH:
        return Selection(step, SHADER_OPCODE_SWITCH);
    case kPPOpCASE:
        return Selection(step, SHADER_OPCODE_CASE);
    case kPPOpDEFAULT:
        return Flow(step, SHADER_OPCODE_DEFAULT, {});
    case kPPOpENDSWITCH:
        return Flow(step, SHADER_OPCODE_ENDSWITCH, {});
    case kPPOpEMITVERTEX:
        return Flow(step, SHADER_OPCODE_EMIT, {});
    case kPPOpENDPRIMITIVE:
        return Flow(step, SHADER_OPCODE_CUT, {});
    default:
        return false;
    }
}
