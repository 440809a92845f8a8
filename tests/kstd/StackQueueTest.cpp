// Tests of kSTD::CStack, kSTD::CQueue and kSTD::CLinearStack, with their empty and failure paths.
#include "AllocTestSupport.h"

#include "kstd/LinearStack.h"
#include "kstd/Queue.h"
#include "kstd/Stack.h"

#include <gtest/gtest.h>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;

TEST(Stack, PopsInReverseOrder)
{
    kSTD::CStack<unsigned int, Alloc> stack;
    for (unsigned int v : {1u, 2u, 3u})
    {
        EXPECT_TRUE(stack.Push(v));
    }
    for (unsigned int expected : {3u, 2u, 1u})
    {
        EXPECT_EQ(stack.Top(), expected);
        stack.Pop();
    }
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(Stack, EmptyStackReadsZeroAndPopDoesNothing)
{
    kSTD::CStack<unsigned int, Alloc> stack;
    // An empty stack has no element to return, so Top gives the element type's zero value. The
    // bool and pointer stacks at the end of this test get false and null in the same way.
    EXPECT_EQ(stack.Top(), 0u);
    stack.Pop();
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetCount(), 0u);
    EXPECT_TRUE(stack.Push(4));
    EXPECT_EQ(stack.Top(), 4u);
    stack.Pop();
    // The stack holds one element, so this second Pop meets an empty stack. The unsigned count has
    // to stay at 0 and not wrap around.
    stack.Pop();
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetCount(), 0u);

    kSTD::CStack<bool, Alloc> flags;
    EXPECT_FALSE(flags.Top());
    kSTD::CStack<int*, Alloc> pointers;
    EXPECT_EQ(pointers.Top(), nullptr);
}

TEST(Stack, FailedPushLeavesTheStackUnchanged)
{
    kSTD::CStack<unsigned int, Alloc> stack;
    stack.Push(1);
    {
        // The guard makes the first allocation within its scope fail. The inner block ends before
        // the next Push, which is therefore expected to succeed. Nothing was popped before, so no
        // pooled node can serve the refused push.
        FailNthAllocation fail(1);
        EXPECT_FALSE(stack.Push(2));
    }
    EXPECT_EQ(stack.GetCount(), 1u);
    EXPECT_EQ(stack.Top(), 1u);
    EXPECT_TRUE(stack.Push(2));
    EXPECT_EQ(stack.Top(), 2u);
}

TEST(Stack, PopPoolsTheNode)
{
    kSTD::CStack<unsigned int, Alloc> stack;
    stack.Push(1);
    stack.Pop();
    EXPECT_EQ(stack.GetPoolCount(), 1u);
}

TEST(Queue, PopsInArrivalOrderThenZero)
{
    kSTD::CQueue<unsigned int, Alloc> queue;
    for (unsigned int v : {1u, 2u, 3u})
    {
        EXPECT_TRUE(queue.Push(v));
    }
    EXPECT_EQ(queue.Peek(), 1u);
    EXPECT_EQ(queue.Pop(), 1u);
    EXPECT_EQ(queue.Pop(), 2u);
    EXPECT_EQ(queue.Pop(), 3u);
    EXPECT_EQ(queue.Pop(), 0u);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(Queue, StoredZeroAndEmptyDifferOnlyInIsEmpty)
{
    kSTD::CQueue<unsigned int, Alloc> queue;
    // Pop returns 0 both for a stored 0 and for an empty queue. A caller that stores zeros must
    // ask IsEmpty before Pop to tell the two apart.
    queue.Push(0);
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_EQ(queue.Pop(), 0u);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Pop(), 0u);
}

TEST(Queue, FailedPushLeavesTheQueueUnchanged)
{
    kSTD::CQueue<unsigned int, __GFXallocator> queue;
    queue.Push(1);
    {
        FailNthAllocation fail(1);
        EXPECT_FALSE(queue.Push(2));
    }
    EXPECT_EQ(queue.GetCount(), 1u);
    EXPECT_TRUE(queue.Push(2));
    EXPECT_EQ(queue.Pop(), 1u);
    EXPECT_EQ(queue.Pop(), 2u);
}

TEST(LinearStack, PopsInReverseAndGrowsOnThe33rdPush)
{
    kSTD::CLinearStack<unsigned int, Alloc> stack;
    EXPECT_EQ(stack.GetArray().GetCapacity(), 32u);
    for (unsigned int i = 1; i <= 32; ++i)
    {
        EXPECT_TRUE(stack.Push(i));
    }
    EXPECT_EQ(stack.GetArray().GetCapacity(), 32u);
    // The array is full at 32, so this push has to grow it. Going from 32 to 64 fits both doubling
    // and a fixed step of 32, so the test does not settle which rule applies.
    EXPECT_TRUE(stack.Push(33));
    EXPECT_EQ(stack.GetArray().GetCapacity(), 64u);
    EXPECT_EQ(stack.GetCount(), 33u);
    EXPECT_EQ(stack.GetElement(0), 1u);
    // The unsigned counter stops when it reaches 0, so it never wraps. Popping all 33 values also
    // shows that growth carried the first 32 over in order.
    for (unsigned int i = 33; i >= 1; --i)
    {
        EXPECT_EQ(stack.Pop(), i);
    }
    EXPECT_EQ(stack.Pop(), 0u);
    EXPECT_EQ(stack.GetCount(), 0u);
}

TEST(LinearStack, ElementsChangedInPlaceAreWhatItHoldsAndPops)
{
    kSTD::CLinearStack<unsigned int, Alloc> stack;
    for (unsigned int v : {1u, 2u, 3u})
    {
        EXPECT_TRUE(stack.Push(v));
    }
    // The pointer leads into the stack's own storage, so writes through it change what Pop
    // returns. No push happens while it is in use, because growth may move the storage.
    unsigned int* elements = stack.GetElements();
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(elements[0], 1u);
    EXPECT_EQ(elements[2], 3u);
    elements[0] = 7;
    elements[2] = 9;
    EXPECT_EQ(stack.GetCount(), 3u);
    EXPECT_EQ(stack.GetElement(0), 7u);
    for (unsigned int expected : {9u, 2u, 7u})
    {
        EXPECT_EQ(stack.Pop(), expected);
    }
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(LinearStack, FailedGrowthKeepsTheCount)
{
    kSTD::CLinearStack<unsigned int, Alloc> stack;
    // Filling all 32 places forces the next push to allocate, which is where the guard can strike.
    for (unsigned int i = 1; i <= 32; ++i)
    {
        stack.Push(i);
    }
    {
        FailNthAllocation fail(1);
        EXPECT_FALSE(stack.Push(33));
        EXPECT_TRUE(fail.Fired());
    }
    EXPECT_EQ(stack.GetCount(), 32u);
    EXPECT_EQ(stack.GetArray().GetCapacity(), 32u);
    EXPECT_TRUE(stack.Push(33));
    // Getting 33 and then 32 shows that the refused push left neither a gap nor a stray element
    // behind.
    EXPECT_EQ(stack.Pop(), 33u);
    EXPECT_EQ(stack.Pop(), 32u);
}

TEST(LinearStack, ConstructionWithoutMemoryStillPushes)
{
    // The pointer is declared outside the guarded block so that the stack outlives the guard. Its
    // array allocation fails, but the later Push may allocate again.
    kSTD::CLinearStack<void*, Alloc>* stack = nullptr;
    {
        FailNthAllocation fail(2); // the object, then its array
        stack = new kSTD::CLinearStack<void*, Alloc>();
        EXPECT_TRUE(fail.Fired());
    }
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->GetArray().GetCapacity(), 0u);
    EXPECT_EQ(stack->Pop(), nullptr);
    // The stack's own address serves as a convenient non-null value. This push starts from
    // capacity 0, so growth must also work without any existing storage.
    EXPECT_TRUE(stack->Push(stack));
    EXPECT_EQ(stack->Pop(), stack);
    delete stack;
}

} // namespace
