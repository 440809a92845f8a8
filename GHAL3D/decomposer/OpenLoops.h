// COpenLoops: the loops a decomposition has open, innermost on top: whether each is a for loop (with
// the IR index of its for instruction), whether a continue has been met in it and the register that
// marks the channels that left it. A break that follows a continue takes its own lowering on the
// generations before 6.
#pragma once

#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Stack.h"

#include <stdint.h>

namespace GHAL3D
{

class CShaderInstructionList;

class COpenLoops
{
public:
    // `leaveMark`: the first register of the loop's leave mark, 0 without one.
    bool Enter(uint32_t leaveMark = 0) { return m_Loops.Push({0, leaveMark}); }
    bool EnterFor(unsigned int forIndex, uint32_t leaveMark = 0)
    {
        return m_Loops.Push({(forIndex << kIndexShift) | kIsFor, leaveMark});
    }
    void Leave()
    {
        if (!m_Loops.IsEmpty())
        {
            m_Loops.Pop();
        }
    }
    // A continue in the innermost loop; false when the mark could not be kept.
    bool MarkContinued()
    {
        if (m_Loops.IsEmpty())
        {
            return true;
        }
        SLoop top = m_Loops.Top();
        m_Loops.Pop();
        top.bits |= kContinued;
        return m_Loops.Push(top);
    }
    // The first register of the innermost loop's leave mark, 0 without one.
    uint32_t LeaveMark() const { return Top().leaveMark; }
    // Whether a continue has been met in the innermost loop.
    bool Continued() const { return (Top().bits & kContinued) != 0; }
    // Whether the innermost loop is a for loop in which a continue came first; `forIndex` is then the IR
    // index of its for instruction.
    bool ForAfterContinue(unsigned int& forIndex) const
    {
        const SLoop top = Top();
        if ((top.bits & (kIsFor | kContinued)) != (kIsFor | kContinued))
        {
            return false;
        }
        forIndex = top.bits >> kIndexShift;
        return true;
    }
    // Whether the innermost loop has a leave mark and a continue came first in it; `leaveMark` is then
    // the mark's first register.
    bool MarkedAfterContinue(uint32_t& leaveMark) const
    {
        const SLoop top = Top();
        if ((top.bits & (kIsFor | kContinued)) != kContinued || top.leaveMark == 0)
        {
            return false;
        }
        leaveMark = top.leaveMark;
        return true;
    }

    // Whether the loop opened by IR instruction `opener` (loop, do, for or while) has a break of its own after
    // a continue of its own, in the order the instructions are lowered.
    static bool BreaksAfterContinue(const CShaderInstructionList* instructions, unsigned int opener);

private:
    struct SLoop
    {
        unsigned int bits;
        uint32_t leaveMark;
    };
    SLoop Top() const { return m_Loops.IsEmpty() ? SLoop{0, 0} : m_Loops.Top(); }

    static constexpr unsigned int kContinued = 1;
    static constexpr unsigned int kIsFor = 2;
    static constexpr unsigned int kIndexShift = 2;
    kSTD::CStack<SLoop, CAllocator> m_Loops;
};

} // namespace GHAL3D
