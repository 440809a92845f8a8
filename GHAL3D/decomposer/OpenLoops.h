// COpenLoops: the loops a decomposition has open, innermost on top: whether each is a for loop (with
// the IR index of its for instruction) and whether a continue has been met in it. A break that
// follows a continue in a for loop takes its own lowering on the generations before 6.
#pragma once

#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Stack.h"

namespace GHAL3D
{

class COpenLoops
{
public:
    bool Enter() { return m_Loops.Push(0); }
    bool EnterFor(unsigned int forIndex) { return m_Loops.Push((forIndex << kIndexShift) | kIsFor); }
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
        const unsigned int top = m_Loops.Top();
        m_Loops.Pop();
        return m_Loops.Push(top | kContinued);
    }
    // Whether a continue has been met in the innermost loop.
    bool Continued() const { return !m_Loops.IsEmpty() && (m_Loops.Top() & kContinued) != 0; }
    // Whether the innermost loop is a for loop in which a continue came first; `forIndex` is then the IR
    // index of its for instruction.
    bool ForAfterContinue(unsigned int& forIndex) const
    {
        const unsigned int top = m_Loops.IsEmpty() ? 0 : m_Loops.Top();
        if ((top & (kIsFor | kContinued)) != (kIsFor | kContinued))
        {
            return false;
        }
        forIndex = top >> kIndexShift;
        return true;
    }

private:
    static constexpr unsigned int kContinued = 1;
    static constexpr unsigned int kIsFor = 2;
    static constexpr unsigned int kIndexShift = 2;
    kSTD::CStack<unsigned int, CAllocator> m_Loops;
};

} // namespace GHAL3D
