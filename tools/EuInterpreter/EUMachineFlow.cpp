// EU interpreter: flow control. Generations 4 to 5.75 keep an if-mask stack and a loop stack (loop and
// continue masks) and jump by counts relative to the instruction (jmpi: to the next one), in units of
// 16 bytes (render cores 3, 4, 6) or 8 bytes (render core 7). Generation 6 parks the channels that
// leave the current path at the address they rejoin (JIP and UIP in 8-byte units) and wakes them when
// execution arrives there; a jump that would skip a parked channel's address is a fault.
#include "tools/EuInterpreter/EUMachine.h"

#include "GHAL3D/isa/EUInstructionDecoder.h"

using namespace G4HDL;

namespace eutest
{

// Lists opcodes of both generations, and some that neither executor has a case for, such as push
// and wait; those end in the executors' unsupported-opcode fault.
bool CEUMachine::IsFlowOpcode(unsigned op) const
{
    switch (op)
    {
    case EU_OPCODE_JMPI:
    case EU_OPCODE_IF:
    case EU_OPCODE_IFF:
    case EU_OPCODE_ELSE:
    case EU_OPCODE_ENDIF:
    case EU_OPCODE_DO:
    case EU_OPCODE_WHILE:
    case EU_OPCODE_BREAK:
    case EU_OPCODE_CONT:
    case EU_OPCODE_HALT:
    case EU_OPCODE_MSAVE:
    case EU_OPCODE_MRESTORE:
    case EU_OPCODE_PUSH:
    case EU_OPCODE_POP:
    case EU_OPCODE_WAIT:
        return true;
    default:
        return false;
    }
}

unsigned CEUMachine::JumpUnit() const
{
    // Used only by the generation 4 executor; the generation 6 one has its factor of 8 written in.
    // A count of 3 moves 24 bytes on render cores 7 and 8 and 48 on the others.
    return (m_RenderCore == 7 || m_RenderCore == 8) ? 8 : 16;
}

// Branch conditions: the predicate, and on generation 6 a conditional modifier comparing the sources.
bool CEUMachine::BranchCondition(SExec& x, uint32_t& condition)
{
    // An unpredicated branch takes all channels. The value is not limited to the enabled ones, so
    // callers have to combine it with the channels they mean.
    condition = x.Predicated ? x.PredicateBits : 0xFFFFFFFFu;
    const unsigned cond = x.W->Get(EUField::ConditionalModifier);
    // break, cont and halt go by the predicate alone, as does every branch before generation 6.
    if (!Gen6() || cond == 0 || x.Opcode == EU_OPCODE_BREAK || x.Opcode == EU_OPCODE_CONT ||
        x.Opcode == EU_OPCODE_HALT)
    {
        return true;
    }
    SOperand a, b;
    if (!DecodeSource(x, 0, a) || !DecodeSource(x, 1, b))
    {
        return false;
    }
    uint32_t bits = 0;
    for (unsigned c = 0; c < x.ExecSize; ++c)
    {
        const unsigned ch = c + x.ChannelOffset;
        if (((x.Enabled >> ch) & 1) == 0)
        {
            continue;
        }
        SValue p, q;
        if (!ReadSource(x, a, c, p) || !ReadSource(x, b, c, q))
        {
            return false;
        }
        if (CompareValues(cond, p, q))
        {
            bits |= 1u << ch;
        }
    }
    // Both tests must hold when a predicate and a comparison are present. Channels that were not
    // enabled have no bit set here.
    condition &= bits;
    return true;
}

bool CEUMachine::ExecuteFlow(SExec& x)
{
    return Gen6() ? ExecuteFlowGen6(x) : ExecuteFlowGen4(x);
}

// Each step restores the mask saved by the matching if, so after several pops the mask is that of
// the outermost level popped. A count of 0 leaves everything as it is.
bool CEUMachine::PopIf(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
    {
        if (m_IfStack.empty())
        {
            return Fault("pop of an empty if stack");
        }
        m_IfMask = m_IfStack.back();
        m_IfStack.pop_back();
    }
    return true;
}

bool CEUMachine::ExecuteFlowGen4(SExec& x)
{
    const SEUInstruction& w = *x.W;
    const uint32_t address = x.Inst->Address;
    const int32_t count = int16_t(uint16_t(w.Get(EUField::JumpCount)));
    const unsigned pops = w.Get(EUField::PopCount) & 0xF;
    // The count is signed and relative to this instruction, so a negative one goes backwards: -4
    // in 16-byte units from 0x100 gives 0xC0. jmpi does not use this value, since it counts from
    // the following instruction.
    const uint32_t target = uint32_t(int64_t(address) + int64_t(count) * JumpUnit());
    // Leaves out the if, loop and continue masks, because the cases below change those and need to
    // combine the new values with it.
    const uint32_t live = m_DispatchMask & m_HaltMask & x.ExecBits;
    uint32_t condition;
    if (!BranchCondition(x, condition))
    {
        return false;
    }
    switch (x.Opcode)
    {
    case EU_OPCODE_JMPI:
    {
        // A jmpi moves the whole instruction stream, so a single predicate bit decides, that of
        // the instruction's first channel.
        const bool jump = !x.Predicated || ((x.PredicateBits >> x.ChannelOffset) & 1) != 0;
        int64_t distance = count;
        if (w.Get(EUField::Src1RegFile) != EU_REGISTER_FILE_IMM)
        {
            // Indexed form: the jump count is the value of source 1 (channel 0), in the same units.
            SOperand index;
            SValue value;
            if (!DecodeSource(x, 1, index) || !ReadSource(x, index, 0, value))
            {
                return false;
            }
            if (value.IsFloat)
            {
                return Fault("jmpi with a float jump count");
            }
            distance = value.I;
        }
        if (jump)
        {
            m_NextIp = uint32_t(int64_t(address) + x.Inst->Size + distance * JumpUnit());
        }
        return true;
    }
    case EU_OPCODE_IF:
    {
        // The outer mask must be saved before it is narrowed, as else computes its side from it.
        // With 0xFF enabled and a condition of 0x0F, 0xFF is pushed and the mask becomes 0x0F. The
        // level stays pushed even when the jump is taken.
        m_IfStack.push_back(m_IfMask);
        m_IfMask &= ~(x.Enabled & ~condition);
        if ((m_IfMask & m_LoopMask & m_ContMask & live) == 0)
        {
            m_NextIp = target;
        }
        return true;
    }
    case EU_OPCODE_ELSE:
    {
        if (m_IfStack.empty())
        {
            return Fault("else without if");
        }
        const uint32_t outer = m_IfStack.back();
        // Within the instruction's channels, those on in the outer mask but off in the current one
        // take over: outer 0xFF with mask 0x0F gives 0xF0. Channels outside ExecBits keep their
        // state.
        m_IfMask = (m_IfMask & ~x.ExecBits) | (outer & ~m_IfMask & x.ExecBits);
        if ((m_IfMask & m_LoopMask & m_ContMask & live) == 0)
        {
            m_NextIp = target;
            // The jump may go past the endif that would have closed this level, so the
            // instruction's own pop count says how many levels to close.
            return PopIf(pops);
        }
        return true;
    }
    case EU_OPCODE_ENDIF:
        if (m_IfStack.empty())
        {
            return Fault("endif without if");
        }
        return PopIf(1);
    case EU_OPCODE_DO:
    {
        // Keeps what the loop's exit has to restore, and the if depth at which break, cont and
        // while check that the if levels are balanced.
        SLoopEntry entry = {m_LoopMask, m_ContMask, uint32_t(m_IfStack.size())};
        m_LoopStack.push_back(entry);
        // Channels that are off at the do are removed from the loop mask. That is what allows the
        // continue mask to restart at all ones without switching on a channel that an outer loop
        // had already continued.
        m_LoopMask &= ~(x.ExecBits & ~x.Enabled);
        m_ContMask = 0xFFFFFFFFu;
        return true;
    }
    case EU_OPCODE_BREAK:
    case EU_OPCODE_CONT:
    {
        if (m_LoopStack.empty())
        {
            return Fault(x.Opcode == EU_OPCODE_BREAK ? "break outside a loop" : "cont outside a loop");
        }
        const uint32_t hits = x.Enabled & condition;
        if (x.Opcode == EU_OPCODE_BREAK)
        {
            m_LoopMask &= ~hits;
        }
        else
        {
            m_ContMask &= ~hits;
        }
        if ((m_LoopMask & m_ContMask & live) != 0)
        {
            return true;
        }
        // No channel of the loop is left on this path: leave the if levels inside the loop.
        m_NextIp = target;
        if (!PopIf(pops))
        {
            return false;
        }
        // The pops must bring the stack back to its depth at the do. With a depth of 1 and three
        // levels open, a pop count of 1 leaves one level too many and faults.
        if (m_IfStack.size() != m_LoopStack.back().IfDepth)
        {
            return Fault("pop count " + std::to_string(pops) + " leaves " +
                         std::to_string(int(m_IfStack.size()) - int(m_LoopStack.back().IfDepth)) +
                         " if levels of the loop open");
        }
        // A break that jumps ends the loop here, so its target has to lie beyond the while, which
        // would find the entry gone. A cont leaves the entry in place for the while to use.
        if (x.Opcode == EU_OPCODE_BREAK)
        {
            m_LoopMask = m_LoopStack.back().LoopMask;
            m_ContMask = m_LoopStack.back().ContMask;
            m_LoopStack.pop_back();
        }
        return true;
    }
    case EU_OPCODE_WHILE:
    {
        if (m_LoopStack.empty())
        {
            return Fault("while without do");
        }
        if (m_IfStack.size() != m_LoopStack.back().IfDepth)
        {
            return Fault("while inside an open if of its loop");
        }
        // Channels that executed cont rejoin for the loop test, so this comes before active is
        // formed. For the same reason active is built from the masks and not from x.Enabled.
        m_ContMask = 0xFFFFFFFFu;
        const uint32_t active = m_IfMask & m_LoopMask & live;
        m_LoopMask &= ~(active & ~condition);
        if ((m_IfMask & m_LoopMask & live) != 0)
        {
            // The entry stays on the loop stack for the next pass. The target therefore has to be
            // after the do, as executing that again would push a second entry.
            m_NextIp = target;
            return true;
        }
        // No channel is left, so the masks from before the loop return, and with them the channels
        // that left through break or a failed test.
        m_LoopMask = m_LoopStack.back().LoopMask;
        m_ContMask = m_LoopStack.back().ContMask;
        m_LoopStack.pop_back();
        return true;
    }
    case EU_OPCODE_POP:
    {
        // Pops the if levels given in bits 16-19 of its immediate (the repair blocks of deep breaks).
        if (w.Get(EUField::Src0RegFile) != EU_REGISTER_FILE_IMM)
        {
            return Fault("pop without an immediate level count");
        }
        return PopIf((w.Get(EUField::Immediate) >> 16) & 15);
    }
    case EU_OPCODE_HALT:
        // Nothing in these flow instructions sets a halt bit again, so endif or the end of a loop
        // does not bring a halted channel back.
        m_HaltMask &= ~(x.Enabled & condition);
        if ((m_DispatchMask & m_HaltMask & m_IfMask & m_LoopMask & m_ContMask & x.ExecBits) == 0)
        {
            m_NextIp = target;
        }
        return true;
    default:
        return Fault("opcode " + std::to_string(x.Opcode) + " is not supported");
    }
}

// Moves the channels parked at this address back to the active mask, and records them in
// m_WokenNow, which is rebuilt on each call. It has to run before the instruction at the address,
// or that would execute without them.
void CEUMachine::WakeGen6(uint32_t address)
{
    m_WokenNow = 0;
    for (unsigned c = 0; c < 32; ++c)
    {
        if (((m_Waiting >> c) & 1) && m_WaitAt[c] == address)
        {
            m_WokenNow |= 1u << c;
        }
    }
    m_Waiting &= ~m_WokenNow;
    m_Gen6Active |= m_WokenNow;
}

// A channel has a single wait address, valid only while its m_Waiting bit is set; parking it again
// replaces the old one.
void CEUMachine::Park(uint32_t channels, uint32_t address)
{
    for (unsigned c = 0; c < 32; ++c)
    {
        if ((channels >> c) & 1)
        {
            m_WaitAt[c] = address;
        }
    }
    m_Waiting |= channels;
    m_Gen6Active &= ~channels;
}

bool CEUMachine::JumpGen6(uint32_t from, uint32_t target)
{
    for (unsigned c = 0; c < 32; ++c)
    {
        // Both bounds are exclusive: a channel waiting at the target wakes on arrival. For a jump
        // from 0x40 to 0x80, one waiting at 0x60 faults, and those at 0x80 or 0x20 do not. A
        // backward jump has no address between the bounds and always passes.
        if (((m_Waiting >> c) & 1) && m_WaitAt[c] > from && m_WaitAt[c] < target)
        {
            return Fault("jump to " + Hex(target) + " skips channel " + std::to_string(c) + " waiting at " +
                         Hex(m_WaitAt[c]));
        }
    }
    m_NextIp = target;
    return true;
}

bool CEUMachine::ExecuteFlowGen6(SExec& x)
{
    const SEUInstruction& w = *x.W;
    const uint32_t address = x.Inst->Address;
    const int32_t jip16 = int16_t(uint16_t(w.Get(EUField::Gen6JIP)));
    const int32_t breakJip = int16_t(uint16_t(w.Get(EUField::Gen6BreakJIP)));
    const int32_t breakUip = int16_t(uint16_t(w.Get(EUField::Gen6BreakUIP)));
    // Offsets count from the branch itself, not from the next instruction: 4 units at 0x100 give
    // 0x120.
    auto at = [&](int32_t units) { return uint32_t(int64_t(address) + int64_t(units) * 8); };
    uint32_t condition;
    if (!BranchCondition(x, condition))
    {
        return false;
    }
    // Looks at the active mask at the moment of the call, so it must be called after Park to take
    // the channels just parked into account.
    auto none = [&]() { return (m_Gen6Active & m_DispatchMask & x.ExecBits) == 0; };
    switch (x.Opcode)
    {
    case EU_OPCODE_JMPI:
    {
        const bool jump = !x.Predicated || ((x.PredicateBits >> x.ChannelOffset) & 1) != 0;
        if (w.Get(EUField::Src1RegFile) != EU_REGISTER_FILE_IMM)
        {
            return Fault("indexed jmpi is not modelled on generation 6");
        }
        if (jump)
        {
            const int32_t count = int32_t(w.Get(EUField::Immediate));
            return JumpGen6(address, uint32_t(int64_t(address) + x.Inst->Size + int64_t(count) * 8));
        }
        return true;
    }
    case EU_OPCODE_IF:
        // The failing channels wait at the JIP. If that was all of them, the jump goes to the same
        // address, where they wake; otherwise the remaining channels run on into the if side.
        Park(x.Enabled & ~condition, at(jip16));
        return none() ? JumpGen6(address, at(jip16)) : true;
    case EU_OPCODE_ELSE:
    {
        // Every channel at the else, whether it ran there or a jump brought it (an endif, break,
        // continue or loop test whose target is the else), took the if side: to the JIP. The else
        // side is the channels the if parked at the instruction after the else.
        Park(x.Enabled, at(jip16));
        const uint32_t next = address + x.Inst->Size;
        for (unsigned c = 0; c < 32; ++c)
        {
            // A channel waiting directly after the else has the else side to run, so execution
            // falls through to wake it. Only without one can the else side be jumped over.
            if (((m_Waiting >> c) & 1) && m_WaitAt[c] == next)
            {
                return true;
            }
        }
        return none() ? JumpGen6(address, at(jip16)) : true;
    }
    case EU_OPCODE_ENDIF:
        // Channels rejoining at the endif have been woken by address already, so nothing is
        // popped. If there are still none active, execution moves on to the JIP.
        return none() ? JumpGen6(address, at(jip16)) : true;
    case EU_OPCODE_WHILE:
    {
        const uint32_t loopers = x.Enabled & condition;
        if (loopers != 0)
        {
            // Channels that are done wait just behind the while until the others finish. When none
            // loops any more, nobody is parked or moved, and all continue together with those that
            // wake there.
            Park(x.Enabled & ~condition, address + x.Inst->Size);
            m_NextIp = at(jip16);
        }
        return true;
    }
    case EU_OPCODE_BREAK:
    case EU_OPCODE_CONT:
    case EU_OPCODE_HALT:
        // The channels park at the UIP, but an emptied path jumps only to the JIP, since other
        // channels may be waiting before the UIP. JumpGen6 faults if the JIP itself would skip
        // one.
        Park(x.Enabled & condition, at(breakUip));
        return none() ? JumpGen6(address, at(breakJip)) : true;
    case 44: // call
    {
        SOperand dst;
        if (!DecodeDestination(x, dst))
        {
            return false;
        }
        SValue ret;
        // The byte address of the instruction after the call is stored as an integer through
        // channel 0 of the destination; ret reads such an address back and jumps to it.
        ret.I = int64_t(address + x.Inst->Size);
        if (!WriteDestination(x, dst, 0, ret, false))
        {
            return false;
        }
        m_NextIp = at(breakJip);
        return true;
    }
    case 45: // ret
    {
        SOperand src;
        SValue v;
        if (!DecodeSource(x, 0, src) || !ReadSource(x, src, 0, v))
        {
            return false;
        }
        // Taken as an absolute byte address, unlike the relative offsets of the other branches.
        m_NextIp = uint32_t(v.I);
        return true;
    }
    default:
        return Fault("opcode " + std::to_string(x.Opcode) + " is not supported");
    }
}

} // namespace eutest
