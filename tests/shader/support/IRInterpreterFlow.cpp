// Test-only IR interpreter: loops (LOOP, DO, WHILE, FOR), breaks and continues, switches, calls and
// returns (predicated or not), the geometry stream operations and per-vertex geometry inputs.
#include <gtest/gtest.h>

#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRInterpreterValues.h"

using namespace GHAL3D;

namespace shadertest
{

// Runs loops, switches, calls and stream output for all lanes together by editing lane masks: one
// program counter walks the code while m_Active says which lanes act. An opening instruction
// pushes an SBlock, FlowStep moves leaving lanes into its broken or continued mask, and LoopEnd or
// ENDSWITCH pops it and resumes the lanes saved in before. Parked() is the union of those masks
// over the open blocks, callers' blocks included. Openings must therefore be closed in strict
// nesting order, and a frame's blockDepth keeps a function from touching its caller's blocks.
// Helpers return false once a fault is raised.
unsigned CIRInterpreter::Parked() const
{
    unsigned parked = 0;
    for (const SBlock& b : m_Blocks)
        parked |= b.broken | b.continued;
    return parked;
}

// Without a predicate the result is the full lane mask, 0xF for a quad, and with one it may still
// contain inactive lanes, because the written check covers active lanes only. Callers must
// therefore mask the result with m_Active.
bool CIRInterpreter::PredicateLanes(const CShaderInstruction& ins, unsigned& lanes)
{
    lanes = (1u << m_Lanes) - 1u;
    if (!ins.GetHeader().IsPredicated())
        return true;
    const SShaderSourceRegisterToken& p = ins.GetPredicateRegister();
    if (p.GetFile() != SHADER_FILE_PREDICATE)
        return Fault("a predicate outside the predicate file");
    lanes = 0;
    for (unsigned l = 0; l < m_Lanes; ++l)
    {
        const SValue& v = m_Predicate[l];
        const unsigned c = p.GetSwizzle().Get(0);
        if (((m_Active >> l) & 1u) && !((v.written >> c) & 1u))
            return Fault("the predicate is read before it is written");
        // The inequality acts as an exclusive or: a zero word with a negated predicate selects the
        // lane, a nonzero word with negation does not.
        if ((v.v.w[c] != 0) != p.GetNegate())
            lanes |= 1u << l;
    }
    return true;
}

// Searches from the newest block down to the running function's floor, so a BREAK in a called
// function cannot leave a loop of its caller. The pointer refers into m_Blocks and is valid only
// until the next push or pop.
bool CIRInterpreter::Innermost(bool loopOnly, SBlock*& block)
{
    const size_t floor = m_Calls.empty() ? 0 : m_Calls.back().blockDepth;
    for (size_t i = m_Blocks.size(); i-- > floor;)
        if (!loopOnly || m_Blocks[i].op != SHADER_OPCODE_SWITCH)
        {
            block = &m_Blocks[i];
            return true;
        }
    return Fault(loopOnly ? "CONTINUE outside a loop" : "BREAK outside a loop or switch");
}

// FOR's counter for one lane: at the opening it takes the start value, at ENDFOR the step is
// added; then whether counter < limit.
bool CIRInterpreter::CounterStep(const CShaderInstruction& forIns, unsigned lane, bool start, bool& runs)
{
    const SShaderDestinationRegisterToken& t = forIns.GetDestinationRegister(0);
    // Rejecting an empty write mask here also protects the __builtin_ctz below, whose result is
    // undefined for 0.
    if (t.HasIndirectRegister() || t.HasIndirectOffset() || t.GetWriteMask() == 0 ||
        (t.GetFile() != SHADER_FILE_TEMPORARY && t.GetFile() != SHADER_FILE_OUTPUT))
        return Fault("a loop counter that is not a plain temporary or output");
    SIRVec4 limit, value;
    // Both sources are read before the counter is written, so a limit or step that names the
    // counter's own register sees the old value.
    if (!ReadSource(forIns, 1, lane, limit) || !ReadSource(forIns, start ? 0 : 2, lane, value))
        return false;
    uint32_t counter = value.w[0];
    if (!start)
    {
        const Bank& bank = t.GetFile() == SHADER_FILE_TEMPORARY ? m_Temps[lane] : m_Outputs[lane];
        // The lowest written component stands for the counter, since the same value goes to each
        // component in the mask: mask 0b0110 reads component 1.
        const unsigned c = unsigned(__builtin_ctz(t.GetWriteMask()));
        auto it = bank.find(t.GetRegister());
        if (it == bank.end() || !((it->second.written >> c) & 1u))
            return Fault("the loop counter is read before it is written");
        // Unsigned addition wraps, so a step of 0xFFFFFFFF counts down by one, 3 to 2, without
        // signed overflow.
        counter = it->second.v.w[c] + value.w[0];
    }
    if (!Write(forIns, 0, lane, SIRVec4{{counter, counter, counter, counter}}))
        return false;
    // Tested after the write, so the final value stays visible: start 0, limit 3, step 1 runs the
    // body with 0, 1 and 2 and leaves 3 in the register.
    runs = int32_t(counter) < int32_t(limit.w[0]);
    return true;
}

// Used by both WHILE and ENDWHILE, so the two tests cannot differ. The word is compared as bits,
// so a float -0.0 (0x80000000) counts as not zero.
bool CIRInterpreter::WhileHolds(const CShaderInstruction& whileIns, unsigned lane, bool& holds)
{
    SIRVec4 v;
    if (!ReadSource(whileIns, 0, lane, v))
        return false;
    holds = whileIns.GetHeader().GetTest() == SHADER_TEST_ZERO ? v.w[0] == 0 : v.w[0] != 0;
    return true;
}

// ENDLOOP, ENDWHILE, ENDFOR and ENDDO: the lanes still in the loop go round again, or the loop ends
// (ENDDO ends it where its own condition holds).
bool CIRInterpreter::LoopEnd(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    const unsigned opening = op == SHADER_OPCODE_ENDLOOP    ? unsigned(SHADER_OPCODE_LOOP)
                             : op == SHADER_OPCODE_ENDWHILE ? unsigned(SHADER_OPCODE_WHILE)
                             : op == SHADER_OPCODE_ENDDO    ? unsigned(SHADER_OPCODE_DO)
                                                            : unsigned(SHADER_OPCODE_FOR);
    const size_t floor = m_Calls.empty() ? 0 : m_Calls.back().blockDepth;
    if (m_Blocks.size() <= floor || m_Blocks.back().op != opening)
        return Fault("a loop end without its opening");
    SBlock& b = m_Blocks.back();
    // An IF still open here would leave its entry on m_Ifs for the next pass, or for the code
    // after the loop.
    if (m_Ifs.size() != b.ifDepth)
        return Fault("IF without ENDIF inside a loop");
    // Lanes that continued rejoin here, so they too get the FOR step or the closing test. Clearing
    // their bits afterwards stops Parked() from reporting them during the next pass.
    unsigned lanes = (m_Active | b.continued) & ~m_Discarded & ~m_Returned;
    b.continued = 0;
    unsigned next = 0;
    for (unsigned l = 0; l < m_Lanes; ++l)
    {
        if (!((lanes >> l) & 1u))
            continue;
        bool again = true;
        if (opening == SHADER_OPCODE_FOR && !CounterStep(m_Code[b.pc], l, false, again))
            return false;
        if (opening == SHADER_OPCODE_WHILE && !WhileHolds(m_Code[b.pc], l, again))
            return false;
        bool ends = false;
        if (opening == SHADER_OPCODE_DO && !Condition(ins, l, ends))
            return false;
        again = again && !ends;
        next |= again ? 1u << l : 0u;
    }
    // Lanes that fail the test wait as broken while others iterate. With lanes 0b1111 and next
    // 0b0011, lanes 2 and 3 sit out until the block is popped.
    b.broken |= lanes & ~next;
    if (next != 0)
    {
        if (++b.iterations > m_LoopLimit)
            return Fault("a loop ran more than " + std::to_string(m_LoopLimit) + " iterations (it does not end)");
        m_Active = next;
        // Resumes after the opening instruction, because running it again would push a second
        // block and reset a FOR counter.
        m_Pc = b.pc + 1;
        return true;
    }
    // Copied out because pop_back ends the life of the block b refers to. The pop comes before
    // Alive() so that this block's broken lanes are no longer among the parked ones.
    const unsigned before = b.before;
    m_Blocks.pop_back();
    m_Active = before & Alive();
    ++m_Pc;
    return true;
}

bool CIRInterpreter::FlowStep(const CShaderInstruction& ins, bool& handled)
{
    const unsigned op = ins.GetOpcode();
    handled = true;
    switch (op)
    {
    case SHADER_OPCODE_LOOP:
    case SHADER_OPCODE_DO:
    case SHADER_OPCODE_WHILE:
    case SHADER_OPCODE_FOR:
    {
        SBlock b{op, m_Pc, m_Active, 0, 0, m_Ifs.size(), 0, {}, 0};
        unsigned runs = 0;
        for (unsigned l = 0; l < m_Lanes; ++l)
        {
            if (!((m_Active >> l) & 1u))
                continue;
            bool again = true;
            if (op == SHADER_OPCODE_FOR && !CounterStep(ins, l, true, again))
                return false;
            if (op == SHADER_OPCODE_WHILE && !WhileHolds(ins, l, again))
                return false;
            runs |= again ? 1u << l : 0u;
        }
        // Lanes failing the opening test count as having left already. If none runs, the body is
        // still walked with an empty mask until the loop's end pops the block.
        b.broken = m_Active & ~runs;
        m_Blocks.push_back(b);
        m_Active = runs;
        break;
    }
    case SHADER_OPCODE_ENDLOOP:
    case SHADER_OPCODE_ENDWHILE:
    case SHADER_OPCODE_ENDFOR:
    case SHADER_OPCODE_ENDDO:
        return LoopEnd(ins);
    case SHADER_OPCODE_BREAK:
    case SHADER_OPCODE_BREAKC:
    case SHADER_OPCODE_BREAK_CMP:
    case SHADER_OPCODE_CONTINUE:
    case SHADER_OPCODE_CONTINUEC:
    {
        const bool isContinue = op == SHADER_OPCODE_CONTINUE || op == SHADER_OPCODE_CONTINUEC;
        SBlock* b = nullptr;
        unsigned lanes = 0;
        if (!Innermost(isContinue, b) || !PredicateLanes(ins, lanes))
            return false;
        // With m_Active 0b1111 and a condition holding in 0b0110, those two lanes are parked in
        // the chosen block and 0b1001 carries on.
        lanes &= m_Active;
        if (op == SHADER_OPCODE_BREAKC || op == SHADER_OPCODE_CONTINUEC)
        {
            unsigned holds = 0;
            if (!LaneConditions(ins, true, false, holds))
                return false;
            lanes &= holds;
        }
        if (op == SHADER_OPCODE_BREAK_CMP)
        {
            // A float comparison of the x components.
            unsigned holds = 0;
            if (!LaneConditions(ins, false, false, holds))
                return false;
            lanes &= holds;
        }
        (isContinue ? b->continued : b->broken) |= lanes;
        m_Active &= ~lanes;
        break;
    }
    case SHADER_OPCODE_SWITCH:
    {
        SBlock b{op, m_Pc, m_Active, 0, 0, m_Ifs.size(), 0, std::vector<uint32_t>(m_Lanes, 0), 0};
        for (unsigned l = 0; l < m_Lanes; ++l)
        {
            SIRVec4 v;
            if (((m_Active >> l) & 1u) && !ReadSource(ins, 0, l, v))
                return false;
            // Inactive lanes get selector 0, which may equal a CASE 0. That has no effect, as the
            // matches are later masked with the lanes active at the SWITCH.
            b.selector[l] = ((m_Active >> l) & 1u) ? v.w[0] : 0;
        }
        // The labels of this switch's own level.
        unsigned matched = 0;
        // Looks ahead over the labels because DEFAULT may come before a CASE, and a lane matching
        // that later CASE must not enter at DEFAULT. Labels of nested switches are skipped by
        // depth; an ENDSWITCH met at depth 0 is this switch's own.
        size_t depth = 0, pc = m_Pc + 1;
        for (; pc < m_Code.size(); ++pc)
        {
            const unsigned o = m_Code[pc].GetOpcode();
            if (o == SHADER_OPCODE_SWITCH)
                ++depth;
            else if (o == SHADER_OPCODE_ENDSWITCH && depth-- == 0)
                break;
            else if (o == SHADER_OPCODE_CASE && depth == 0)
            {
                if (m_Code[pc].GetSourceRegister(0).GetFile() != SHADER_FILE_IMMEDIATE)
                    return Fault("a CASE without an immediate value");
                for (unsigned l = 0; l < m_Lanes; ++l)
                    matched |= b.selector[l] == m_Code[pc].GetSourceImmediateValue(0, 0) ? 1u << l : 0u;
            }
        }
        if (pc >= m_Code.size())
            return Fault("SWITCH without ENDSWITCH");
        // Selectors 1, 2, 7, 1 against CASE 1 and CASE 2 give matched 0b1011, so only lane 2 is
        // left for DEFAULT.
        b.unmatched = m_Active & ~matched;
        m_Blocks.push_back(b);
        // No lane runs until a label lets it in.
        m_Active = 0;
        break;
    }
    case SHADER_OPCODE_CASE:
    case SHADER_OPCODE_DEFAULT:
    case SHADER_OPCODE_ENDSWITCH:
    {
        const size_t floor = m_Calls.empty() ? 0 : m_Calls.back().blockDepth;
        if (m_Blocks.size() <= floor || m_Blocks.back().op != SHADER_OPCODE_SWITCH)
            return Fault("a switch label outside a switch");
        SBlock& b = m_Blocks.back();
        if (m_Ifs.size() != b.ifDepth)
            return Fault("IF without ENDIF inside a switch");
        if (op == SHADER_OPCODE_ENDSWITCH)
        {
            const unsigned before = b.before;
            m_Blocks.pop_back();
            // Lanes that broke out and lanes that entered at no label resume here, along with
            // those that fell through to the end.
            m_Active = before & Alive();
            break;
        }
        unsigned enter = b.unmatched;
        if (op == SHADER_OPCODE_CASE)
        {
            enter = 0;
            for (unsigned l = 0; l < m_Lanes; ++l)
                enter |= b.selector[l] == ins.GetSourceImmediateValue(0, 0) ? 1u << l : 0u;
        }
        // Keeping the current mask is what makes fall-through work; the entering lanes are added
        // to it.
        m_Active = (m_Active | (b.before & enter)) & Alive();
        break;
    }
    case SHADER_OPCODE_EMIT:
    case SHADER_OPCODE_CUT:
    case SHADER_OPCODE_EMIT_THEN_CUT:
        for (unsigned l = 0; l < m_Lanes; ++l)
        {
            if (!((m_Active >> l) & 1u))
                continue;
            if (op != SHADER_OPCODE_CUT)
            {
                // The event holds copies, so later output writes do not change a vertex already
                // emitted. EMIT_THEN_CUT passes both tests and records the vertex before its cut,
                // completing one lane before the next.
                SStreamEvent e{false, l, {}, {}};
                for (const auto& [r, value] : m_Outputs[l])
                    if (value.written)
                    {
                        e.outputs[r] = value.v;
                        e.written[r] = value.written;
                    }
                m_StreamEvents.push_back(e);
            }
            if (op != SHADER_OPCODE_EMIT)
                m_StreamEvents.push_back(SStreamEvent{true, l, {}, {}});
        }
        break;
    case SHADER_OPCODE_CALL:
    case SHADER_OPCODE_RET:
    {
        // Unpredicated, in every active lane.
        unsigned lanes = 0;
        if (!PredicateLanes(ins, lanes))
            return false;
        lanes &= m_Active;
        if (op == SHADER_OPCODE_RET)
        {
            // RET only masks lanes; the program counter moves on for those that did not return.
            m_Returned |= lanes;
            m_Active &= ~lanes;
            break;
        }
        // With no calling lane the call is skipped before its label is looked up.
        if (lanes == 0)
            break;
        auto it = m_Labels.find(ins.GetLabel());
        if (it == m_Labels.end())
            return Fault("CALL of a label that is not defined");
        if (m_Calls.size() >= 64)
            return Fault("calls nested deeper than 64");
        // Saves the whole active mask, not just the calling lanes, so lanes the predicate held
        // back can resume afterwards. m_Returned restarts at 0 to keep the callee's returns apart
        // from the caller's.
        m_Calls.push_back({m_Pc + 1, m_Active, m_Returned, m_Ifs.size(), m_Blocks.size()});
        m_Returned = 0;
        m_Active = lanes;
        // Enters past the LABEL itself, because a LABEL met in sequence ends the running function.
        m_Pc = it->second + 1;
        return true;
    }
    default:
        handled = false;
        return true;
    }
    // Shared step to the next instruction; loop ends and taken calls return earlier because they
    // set m_Pc themselves.
    ++m_Pc;
    return true;
}

// Finds the vertex number from the constant access offset or, failing that, from this lane's
// access register, then looks up the pair of vertex and register. The component mask is ignored
// because the test supplies whole registers.
bool CIRInterpreter::VertexInput(const CShaderInstruction& ins, unsigned i, int64_t reg, unsigned lane, unsigned,
                                 SIRVec4& out)
{
    const SShaderSourceRegisterToken& t = ins.GetSourceRegister(i);
    if (m_Shader.GetStage() != SHADER_TYPE_GEOMETRY)
        return Fault("a vertex-indexed input outside a geometry shader");
    int64_t vertex = 0;
    if (t.HasAccessOffset())
        vertex = ins.GetSourceAccessOffset(i);
    else if (!IndirectValue(ins.GetSourceAccessRegister(i), ins.GetSourceAccessRegisterOffset(i), lane, vertex))
        return false;
    const CShaderDecl* decl = m_Shader.GetInputDeclarations();
    if (reg < 0 || decl == nullptr || !decl->IsDeclared(unsigned(reg)))
        return Fault("reads undeclared input " + std::to_string(reg));
    // A negative vertex is ruled out before the cast, since -1 would otherwise become the key
    // 4294967295.
    auto it = vertex < 0 ? m_VertexInputs[lane].end() : m_VertexInputs[lane].find({unsigned(vertex), unsigned(reg)});
    if (it == m_VertexInputs[lane].end())
        return Fault("the test gave no value for input " + std::to_string(reg) + " of vertex " +
                     std::to_string(vertex));
    out = it->second;
    return true;
}

} // namespace shadertest
